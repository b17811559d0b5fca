// Picking: a face on a 1,000,000-triangle sphere (goal: at most 50 us a pick), an edge among
// about 100,000 edges with the per-camera cache warm (goal: at most 1 ms), the same pick with
// every pick rebuilding the cache, and any element with the cache warm.
#include <benchmark/benchmark.h>
#include <platform/model/QOBModel.h>
#include <platform/viewer/QOBVizPick.h>
#include <platform/viewer/QOBVizScene.h>
#include <platform/viewer/QOBVizViewer.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace {

// A model, its scene and a viewer that sees all of it.
struct Picking {
  QOBModel model;
  QOBVizScene* scene = nullptr;
  std::unique_ptr<QOBVizViewer> viewer = std::make_unique<QOBVizViewer>(1920, 1080);
  QOBVizPicker picker;
  std::string error;

  explicit Picking(QOBModelMesh mesh) {
    if (QOBModel::Build(std::move(mesh), {}, model, error) != S_OK) return;
    std::vector<float> xyz;
    xyz.reserve(model.Points().size() * 3);
    for (const QOBMathPoint& p : model.Points()) {
      xyz.push_back(static_cast<float>(p.x));
      xyz.push_back(static_cast<float>(p.y));
      xyz.push_back(static_cast<float>(p.z));
    }
    std::vector<std::uint32_t> indices;
    indices.reserve(model.Triangles().size() * 3);
    for (const auto& t : model.Triangles()) indices.insert(indices.end(), t.begin(), t.end());
    scene = new QOBVizScene;
    if (scene->Build(xyz.data(), model.Points().size(), indices.data(), model.Triangles().size()) !=
            S_OK ||
        picker.SetModel(&model, scene) != S_OK)
      error = "the scene was not built";
  }
  ~Picking() {
    picker.SetModel(nullptr, nullptr);
    if (scene != nullptr) scene->Release();
  }
  Picking(const Picking&) = delete;
  Picking& operator=(const Picking&) = delete;
};

// A sphere of radius 100 in 1,000 x 500 quads: 1,000,000 triangles (the pole rows' slivers
// included; Build drops none of them since every one has area).
QOBModelMesh Sphere() {
  constexpr std::uint32_t kAround = 1000, kRows = 500;
  QOBModelMesh mesh;
  for (std::uint32_t r = 0; r <= kRows; ++r) {
    const double polar = std::numbers::pi * (r + 0.5) / (kRows + 1);
    for (std::uint32_t a = 0; a < kAround; ++a) {
      const double azimuth = 2 * std::numbers::pi * a / kAround;
      mesh.points.push_back({100 * std::sin(polar) * std::cos(azimuth), 100 * std::cos(polar),
                             100 * std::sin(polar) * std::sin(azimuth)});
    }
  }
  for (std::uint32_t r = 0; r < kRows; ++r) {
    for (std::uint32_t a = 0; a < kAround; ++a) {
      const std::uint32_t p = r * kAround + a, q = r * kAround + (a + 1) % kAround;
      mesh.triangles.push_back({p, q, q + kAround});
      mesh.triangles.push_back({p, q + kAround, p + kAround});
    }
  }
  return mesh;
}

// 92 x 91 boxes of 6 x 6 x 4 on a 10-unit pitch: 8,372 boxes, 100,464 edges, 100,464 triangles.
QOBModelMesh Boxes() {
  QOBModelMesh mesh;
  for (int i = 0; i < 92; ++i) {
    for (int j = 0; j < 91; ++j) {
      const double x = (i - 46) * 10.0, y = (j - 45.5) * 10.0;
      const auto first = static_cast<std::uint32_t>(mesh.points.size());
      for (int k = 0; k < 8; ++k)
        mesh.points.push_back({x + ((k & 1) ? 6 : 0), y + ((k & 2) ? 6 : 0), (k & 4) ? 4.0 : 0.0});
      constexpr std::uint32_t kQuads[6][4] = {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4},
                                              {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}};
      for (const auto& q : kQuads) {
        mesh.triangles.push_back({first + q[0], first + q[1], first + q[2]});
        mesh.triangles.push_back({first + q[0], first + q[2], first + q[3]});
      }
    }
  }
  return mesh;
}

// Viewport points spread over the middle of a 1920 x 1080 viewport.
std::vector<QOBMathPoint2Df> Points() {
  std::vector<QOBMathPoint2Df> points;
  for (int i = 0; i < 16; ++i) {
    for (int j = 0; j < 16; ++j) {
      points.emplace_back(660.0f + 37.3f * static_cast<float>(i),
                          240.0f + 37.1f * static_cast<float>(j));
    }
  }
  return points;
}

Picking& SphereWorld() {
  static Picking world(Sphere());
  static const bool placed =
      world.viewer->SetCamera({0, 60, 400}, {0, 0, 0}, {0, 1, 0}, 45) == S_OK;
  (void)placed;
  return world;
}

Picking& BoxWorld() {
  static Picking world(Boxes());
  return world;
}
// The whole box grid in view, from above and in front.
const QOBMathPoint kBoxEye{0, -700, 900};
const QOBMathPoint kBoxEyeMoved{0.01, -700, 900};

// Runs picks over the points, counting those that found the kind asked for.
void PickLoop(benchmark::State& state, Picking& world, int filter, bool rebuild) {
  if (!world.error.empty()) {
    state.SkipWithError(world.error.c_str());
    return;
  }
  const std::vector<QOBMathPoint2Df> points = Points();
  std::size_t next = 0, found = 0, picks = 0;
  bool moved = false;
  for (auto _ : state) {
    if (rebuild) {
      // A camera change a hair's breadth away: the next pick rebuilds the cache.
      moved = !moved;
      world.viewer->SetCamera(moved ? kBoxEyeMoved : kBoxEye, {0, 0, 0}, {0, 0, 1}, 45);
    }
    const QOBVizPickResult r = world.picker.Pick(*world.viewer, points[next], filter);
    benchmark::DoNotOptimize(r);
    found += r.element.IsNone() ? 0 : 1;
    ++picks;
    next = (next + 1) % points.size();
  }
  state.counters["found_share"] =
      picks > 0 ? static_cast<double>(found) / static_cast<double>(picks) : 0.0;
  state.counters["triangles"] = static_cast<double>(world.model.Triangles().size());
  state.counters["edges"] = static_cast<double>(world.model.Edges().size());
}

void FaceMillion(benchmark::State& state) {
  PickLoop(state, SphereWorld(), QOBVizPickFaces, false);
}

void EdgeWarm(benchmark::State& state) {
  Picking& world = BoxWorld();
  world.viewer->SetCamera(kBoxEye, {0, 0, 0}, {0, 0, 1}, 45);
  PickLoop(state, world, QOBVizPickEdges, false);
}

void EdgeRebuild(benchmark::State& state) { PickLoop(state, BoxWorld(), QOBVizPickEdges, true); }

void AnyWarm(benchmark::State& state) {
  Picking& world = BoxWorld();
  world.viewer->SetCamera(kBoxEye, {0, 0, 0}, {0, 0, 1}, 45);
  PickLoop(state, world, QOBVizPickAny, false);
}

}  // namespace

BENCHMARK(FaceMillion)->Name("pick/face_1M_triangles")->Unit(benchmark::kMicrosecond);
BENCHMARK(EdgeWarm)->Name("pick/edge_100k_edges_warm")->Unit(benchmark::kMicrosecond);
BENCHMARK(EdgeRebuild)->Name("pick/edge_100k_edges_rebuild")->Unit(benchmark::kMicrosecond);
BENCHMARK(AnyWarm)->Name("pick/any_100k_edges_warm")->Unit(benchmark::kMicrosecond);
