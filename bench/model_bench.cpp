// QOBModel::Build on 1,000,000 triangles: a torus shared-point mesh (one smooth face), the same
// torus as a triangle soup (three points of its own per triangle, as an STL file gives it), and
// the torus with a feature angle so small that every triangle is a face (the most edges).
#include <benchmark/benchmark.h>
#include <platform/model/QOBModel.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>

namespace {

// A torus of radii 100 and 30 in 1,000 x 500 quads: 1,000,000 triangles, 500,000 points.
QOBModelMesh Torus() {
  constexpr std::uint32_t kAround = 1000, kTube = 500;
  QOBModelMesh mesh;
  mesh.points.reserve(std::size_t{kAround} * kTube);
  for (std::uint32_t i = 0; i < kAround; ++i) {
    const double u = 2 * std::numbers::pi * i / kAround;
    for (std::uint32_t j = 0; j < kTube; ++j) {
      const double v = 2 * std::numbers::pi * j / kTube;
      const double r = 100 + 30 * std::cos(v);
      mesh.points.push_back({r * std::cos(u), r * std::sin(u), 30 * std::sin(v)});
    }
  }
  mesh.triangles.reserve(std::size_t{kAround} * kTube * 2);
  for (std::uint32_t i = 0; i < kAround; ++i) {
    for (std::uint32_t j = 0; j < kTube; ++j) {
      const std::uint32_t a = i * kTube + j, b = i * kTube + (j + 1) % kTube;
      const std::uint32_t c = (i + 1) % kAround * kTube + j,
                          d = (i + 1) % kAround * kTube + (j + 1) % kTube;
      mesh.triangles.push_back({a, c, d});
      mesh.triangles.push_back({a, d, b});
    }
  }
  return mesh;
}

QOBModelMesh Soup() {
  const QOBModelMesh torus = Torus();
  QOBModelMesh mesh;
  mesh.points.reserve(torus.triangles.size() * 3);
  mesh.triangles.reserve(torus.triangles.size());
  for (const auto& t : torus.triangles) {
    const auto first = static_cast<std::uint32_t>(mesh.points.size());
    for (std::uint32_t p : t) mesh.points.push_back(torus.points[p]);
    mesh.triangles.push_back({first, first + 1, first + 2});
  }
  return mesh;
}

void Run(benchmark::State& state, const QOBModelMesh& mesh, double angle) {
  QOBModelOptions options;
  options.featureAngleDegrees = angle;
  QOBModel model;
  for (auto _ : state) {
    std::string error;
    // The copy is Build's argument; it is made outside the timing.
    state.PauseTiming();
    QOBModelMesh copy = mesh;
    state.ResumeTiming();
    if (QOBModel::Build(std::move(copy), options, model, error) != S_OK)
      state.SkipWithError(error.c_str());
  }
  state.counters["triangles"] = static_cast<double>(model.Triangles().size());
  state.counters["faces"] = static_cast<double>(model.Faces().size());
  state.counters["edges"] = static_cast<double>(model.Edges().size());
  state.counters["vertices"] = static_cast<double>(model.Vertices().size());
}

void Smooth(benchmark::State& state) {
  static const QOBModelMesh torus = Torus();
  Run(state, torus, 30.0);
}

void SoupSmooth(benchmark::State& state) {
  static const QOBModelMesh soup = Soup();
  Run(state, soup, 30.0);
}

void EveryTriangleAFace(benchmark::State& state) {
  static const QOBModelMesh torus = Torus();
  Run(state, torus, 1e-6);
}

}  // namespace

BENCHMARK(Smooth)->Name("model/build_1M")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(SoupSmooth)->Name("model/build_1M_soup")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(EveryTriangleAFace)
    ->Name("model/build_1M_every_triangle_a_face")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
