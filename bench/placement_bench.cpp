// Placement options per pass after a camera change, 1,000 widgets: every option off,
// occlusion against a bracket-sized mesh and a 1,000,000-triangle mesh, decluttering; and the
// time to build the large scene. Widgets are the platform's own, so only the viewer is timed.
#include <benchmark/benchmark.h>
#include <platform/toolkit/QOBVidModelWidget.h>
#include <platform/viewer/QOBVidLay2DSyncToViewpointConstraints.h>
#include <platform/viewer/QOBVizScene.h>
#include <platform/viewer/QOBVizViewer.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

namespace {

constexpr int kWidgets = 1000;

struct Mesh {
  std::vector<float> xyz;
  std::vector<std::uint32_t> indices;
  std::size_t Vertices() const { return xyz.size() / 3; }
  std::size_t Triangles() const { return indices.size() / 3; }
};

// An L-profile 80 x 60, 8 thick, extruded 40, centred on the origin: 20 triangles.
Mesh Bracket() {
  const float profile[6][2] = {{0, 0}, {80, 0}, {80, 8}, {8, 8}, {8, 60}, {0, 60}};
  Mesh m;
  for (float z : {0.0f, 40.0f})
    for (const auto& p : profile) m.xyz.insert(m.xyz.end(), {p[0] - 40, p[1] - 30, z - 20});
  // Caps: the base rectangle (0 1 2 3... as 0 1 2, 0 2 3) and the upright (0 3 4, 0 4 5).
  for (std::uint32_t base : {0u, 6u}) {
    for (std::uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u, 0u, 3u, 4u, 0u, 4u, 5u})
      m.indices.push_back(base + i);
  }
  for (std::uint32_t i = 0; i < 6; ++i) {
    const std::uint32_t j = (i + 1) % 6;
    m.indices.insert(m.indices.end(), {i, j, j + 6, i, j + 6, i + 6});
  }
  return m;
}

// A sphere of radius 200 at the origin, 500 stacks by 1,000 slices: 1,000,000 triangles.
Mesh Sphere() {
  constexpr std::uint32_t kStacks = 500, kSlices = 1000;
  Mesh m;
  m.xyz.reserve(std::size_t{kStacks + 1} * kSlices * 3);
  for (std::uint32_t s = 0; s <= kStacks; ++s) {
    const double theta = std::numbers::pi * s / kStacks;
    for (std::uint32_t k = 0; k < kSlices; ++k) {
      const double phi = 2 * std::numbers::pi * k / kSlices;
      m.xyz.insert(m.xyz.end(), {static_cast<float>(200 * std::sin(theta) * std::cos(phi)),
                                 static_cast<float>(200 * std::cos(theta)),
                                 static_cast<float>(200 * std::sin(theta) * std::sin(phi))});
    }
  }
  m.indices.reserve(std::size_t{kStacks} * kSlices * 6);
  for (std::uint32_t s = 0; s < kStacks; ++s) {
    for (std::uint32_t k = 0; k < kSlices; ++k) {
      const std::uint32_t a = s * kSlices + k, b = s * kSlices + (k + 1) % kSlices;
      m.indices.insert(m.indices.end(), {a, b, b + kSlices, a, b + kSlices, a + kSlices});
    }
  }
  return m;
}

// A viewer with 1,000 widgets 40 x 20 whose anchors lie in a box of half-size `half` about the
// origin, seen from (0, 0, eye).
struct Bench {
  Bench(float half, double eye) {
    std::mt19937 random(12);
    std::uniform_real_distribution<float> coordinate(-half, half);
    viewer.SetCamera(QOBMathPoint(0, 0, eye), QOBMathPoint(0, 0, 0), QOBMathPoint(0, 1, 0), 45);
    for (int i = 0; i < kWidgets; ++i) {
      widgets.push_back(std::make_unique<QOBVidModelWidget>(nullptr, "W"));
      widgets.back()->SetDimension(QOBMathPoint2Df(40, 20));
      QOBVidLay2DSyncToViewpointConstraints c;
      c.SetAnchorPoint(QOBMathPointf(coordinate(random), coordinate(random), coordinate(random)));
      QOBVidAddWidgetSyncWithViewpoint(widgets.back().get(), c, &viewer);
    }
  }
  void SetScene(const Mesh& mesh) {
    auto* scene = new QOBVizScene;
    scene->Build(mesh.xyz.data(), mesh.Vertices(), mesh.indices.data(), mesh.Triangles());
    viewer.SetOcclusionScene(scene);
    scene->Release();
    viewer.SetOcclusionMode(QOBVizOcclusionDim);
  }
  int Count(QOBVizPlacementStatus status) const {
    int n = 0;
    for (const auto& w : widgets) n += viewer.GetPlacement(w.get()).status == status ? 1 : 0;
    return n;
  }
  QOBVizViewer viewer;
  std::vector<std::unique_ptr<QOBVidModelWidget>> widgets;
};

// One pass per iteration: the camera turns a hundredth of a degree and back.
void Passes(benchmark::State& state, Bench& bench) {
  double sign = 1.0;
  for (auto _ : state) {
    bench.viewer.Orbit(0.01 * sign, 0.0);
    sign = -sign;
  }
  state.counters["placed"] = bench.Count(QOBVizPlaced);
  state.counters["occluded"] = bench.Count(QOBVizOccluded);
}

void OptionsOff(benchmark::State& state) {
  Bench bench(60, 300);
  Passes(state, bench);
}

void OcclusionBracket(benchmark::State& state) {
  Bench bench(60, 300);
  bench.SetScene(Bracket());
  Passes(state, bench);
}

void OcclusionMillion(benchmark::State& state) {
  static const Mesh sphere = Sphere();
  Bench bench(260, 1000);
  bench.SetScene(sphere);
  state.counters["triangles"] = static_cast<double>(sphere.Triangles());
  Passes(state, bench);
}

void Declutter(benchmark::State& state) {
  Bench bench(60, 300);
  bench.viewer.SetDeclutter(true);
  Passes(state, bench);
}

void EveryOption(benchmark::State& state) {
  Bench bench(60, 300);
  bench.SetScene(Bracket());
  bench.viewer.SetDeclutter(true);
  bench.viewer.SetIndicatorMode(QOBVizIndicatorsHittable);
  Passes(state, bench);
}

void BuildMillion(benchmark::State& state) {
  const Mesh sphere = Sphere();
  for (auto _ : state) {
    auto* scene = new QOBVizScene;
    if (scene->Build(sphere.xyz.data(), sphere.Vertices(), sphere.indices.data(),
                     sphere.Triangles()) != S_OK)
      state.SkipWithError("the scene was refused");
    scene->Release();
  }
}

}  // namespace

BENCHMARK(OptionsOff)->Name("placement/pass_options_off")->Unit(benchmark::kMicrosecond);
BENCHMARK(OcclusionBracket)
    ->Name("placement/pass_occlusion_bracket")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(OcclusionMillion)->Name("placement/pass_occlusion_1M")->Unit(benchmark::kMicrosecond);
BENCHMARK(Declutter)->Name("placement/pass_declutter")->Unit(benchmark::kMicrosecond);
BENCHMARK(EveryOption)->Name("placement/pass_every_option")->Unit(benchmark::kMicrosecond);
BENCHMARK(BuildMillion)
    ->Name("placement/scene_build_1M")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
