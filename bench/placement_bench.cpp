// Placement options per pass after a camera change, 1,000 widgets: every option off,
// occlusion against a bracket-sized mesh and a 1,000,000-triangle mesh, decluttering, every
// option on; the time to build the large scene; and how calm decluttering is (counters of two
// runs over camera paths, timed only in passing). Widgets are the platform's own, so only the
// viewer is timed.
#include <benchmark/benchmark.h>
#include <platform/toolkit/QOBVidModelWidget.h>
#include <platform/viewer/QOBVidLay2DSyncToViewpointConstraints.h>
#include <platform/viewer/QOBVizScene.h>
#include <platform/viewer/QOBVizViewer.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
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

// Fades, the band and the host's time where the viewer has them (the same file builds against a
// viewer from before they existed, for a comparison).
template <typename Viewer>
void Calm(Viewer& viewer, bool on) {
  if constexpr (requires { viewer.SetFadeDuration(0.0); }) {
    viewer.SetFadeDuration(on ? 150.0 : 0.0);
    viewer.SetPlacementBand(on ? 100.0f : 0.0f);
    if (on) viewer.SetTime(0.0);
  }
}

template <typename Viewer>
void Tick(Viewer& viewer, double now) {
  if constexpr (requires { viewer.SetTime(0.0); }) viewer.SetTime(now);
}

void EveryOption(benchmark::State& state) {
  Bench bench(60, 300);
  bench.SetScene(Bracket());
  bench.viewer.SetDeclutter(true);
  bench.viewer.SetIndicatorMode(QOBVizIndicatorsHittable);
  Calm(bench.viewer, true);
  double sign = 1.0, now = 0.0;
  for (auto _ : state) {
    bench.viewer.Orbit(0.01 * sign, 0.0);
    Tick(bench.viewer, now += 16.0);
    sign = -sign;
  }
  state.counters["placed"] = bench.Count(QOBVizPlaced);
}

void EveryOptionOff(benchmark::State& state) {
  Bench bench(60, 300);
  Calm(bench.viewer, false);
  Passes(state, bench);
}

// The stability layouts: `n` widgets of 20-44 x 10-16 pixels with anchors across a 1920 x 1080
// view, decluttered, then eight 1-pixel pans and 1-degree orbits; for 20 seeds. Counts the moves
// of a widget on screen before and after, those beyond the largest anchor move of the step plus
// 3 pixels, the largest such excess, and swaps of two widgets sharing a column.
void Stability(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  double compared = 0, far = 0, swaps = 0, worst = 0;
  for (auto _ : state) {
    compared = far = swaps = worst = 0;
    for (unsigned seed = 0; seed < 20; ++seed) {
      std::mt19937 random(4000u + seed);
      std::uniform_real_distribution<float> across(-700.0f, 700.0f), up(-380.0f, 380.0f),
          depth(-150.0f, 150.0f), width(20.0f, 44.0f), height(10.0f, 16.0f);
      QOBVizViewer viewer(1920, 1080);
      Calm(viewer, true);
      std::vector<std::unique_ptr<QOBVidModelWidget>> widgets;
      for (int i = 0; i < n; ++i) {
        QOBVidLay2DSyncToViewpointConstraints c;
        const float x = across(random), y = up(random), z = depth(random);
        c.SetAnchorPoint(QOBMathPointf(x, y, z));
        widgets.push_back(std::make_unique<QOBVidModelWidget>(nullptr, "W"));
        widgets.back()->SetDimension(QOBMathPoint2Df(width(random), height(random)));
        QOBVidAddWidgetSyncWithViewpoint(widgets.back().get(), c, &viewer);
      }
      viewer.SetDeclutter(true);
      const std::function<void()> steps[] = {
          [&] { viewer.Pan(1, 0); },   [&] { viewer.Pan(0, -1); },  [&] { viewer.Orbit(1, 0); },
          [&] { viewer.Orbit(0, 1); }, [&] { viewer.Orbit(1, 0); }, [&] { viewer.Orbit(-1, -1); },
          [&] { viewer.Pan(-1, 1); },  [&] { viewer.Orbit(1, 0); }};
      auto all = [&] {
        std::vector<QOBVizPlacement> out;
        for (const auto& w : widgets) out.push_back(viewer.GetPlacement(w.get()));
        return out;
      };
      auto onScreen = [](const QOBVizPlacement& p) {
        return p.look == QOBVizLookNormal && p.rect.x >= 0 && p.rect.y >= 0 &&
               p.rect.x + p.rect.width <= 1920 && p.rect.y + p.rect.height <= 1080;
      };
      auto column = [](const QOBVidRect& a, const QOBVidRect& b) {
        return a.x < b.x + b.width && b.x < a.x + a.width;
      };
      std::vector<QOBVizPlacement> before = all();
      for (const auto& step : steps) {
        step();
        const std::vector<QOBVizPlacement> after = all();
        double most = 0;
        for (int i = 0; i < n; ++i) {
          most = std::max<double>(
              most, std::hypot(after[i].anchorOnScreen.x - before[i].anchorOnScreen.x,
                               after[i].anchorOnScreen.y - before[i].anchorOnScreen.y));
        }
        for (int i = 0; i < n; ++i) {
          if (!onScreen(before[i]) || !onScreen(after[i])) continue;
          ++compared;
          const double moved =
              std::hypot(after[i].rect.x - before[i].rect.x, after[i].rect.y - before[i].rect.y);
          if (moved > most + 3.0) ++far;
          worst = std::max(worst, moved - most);
          for (int j = 0; j < i; ++j) {
            if (onScreen(before[j]) && onScreen(after[j]) &&
                column(before[i].rect, before[j].rect) && column(after[i].rect, after[j].rect) &&
                (before[i].rect.y < before[j].rect.y) != (after[i].rect.y < after[j].rect.y))
              ++swaps;
          }
        }
        before = after;
      }
    }
  }
  state.counters["compared"] = compared;
  state.counters["far"] = far;
  state.counters["worst_px"] = worst;
  state.counters["swaps"] = swaps;
}

// A crowded layout: `n` widgets of 16-90 x 10-32 pixels on 800 x 600 (the layout test's
// random layouts), decluttered.
struct CrowdedScene {
  QOBVizViewer viewer{800, 600};
  std::vector<std::unique_ptr<QOBVidModelWidget>> widgets;
  CrowdedScene(int n, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> coordinate(-350.0f, 350.0f), depth(-200.0f, 200.0f);
    std::uniform_real_distribution<float> width(16.0f, 90.0f), height(10.0f, 32.0f);
    Calm(viewer, true);
    for (int i = 0; i < n; ++i) {
      QOBVidLay2DSyncToViewpointConstraints c;
      const float x = coordinate(random), y = coordinate(random) * 0.75f, z = depth(random);
      c.SetAnchorPoint(QOBMathPointf(x, y, z));
      widgets.push_back(std::make_unique<QOBVidModelWidget>(nullptr, "W"));
      widgets.back()->SetDimension(QOBMathPoint2Df(width(random), height(random)));
      QOBVidAddWidgetSyncWithViewpoint(widgets.back().get(), c, &viewer);
    }
    viewer.SetDeclutter(true);
  }
  std::vector<QOBVidRect> Rects() const {
    std::vector<QOBVidRect> out;
    for (const auto& w : widgets) out.push_back(viewer.GetPlacement(w.get()).rect);
    return out;
  }
  // Whether a pass with the camera set again as it is moves any rectangle.
  bool IdenticalPassMoves() {
    const std::vector<QOBVidRect> before = Rects();
    viewer.SetCamera(viewer.GetEye(), viewer.GetTarget(), viewer.GetUp(), viewer.GetFieldOfView());
    const std::vector<QOBVidRect> after = Rects();
    return !std::equal(before.begin(), before.end(), after.begin(), [](auto& a, auto& b) {
      return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
    });
  }
};

// The crowded layouts, 20 seeds, ten 1-degree orbits each: the share of widgets drawn before and
// after a step whose rectangle jumps more than 20 pixels.
void Crowded(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  double compared = 0, jumps = 0;
  for (auto _ : state) {
    compared = jumps = 0;
    for (unsigned seed = 0; seed < 20; ++seed) {
      CrowdedScene scene(n, 1000u + seed);
      QOBVizViewer& viewer = scene.viewer;
      const auto& widgets = scene.widgets;
      std::vector<QOBVizPlacement> before;
      for (const auto& w : widgets) before.push_back(viewer.GetPlacement(w.get()));
      for (int step = 0; step < 10; ++step) {
        viewer.Orbit(step % 2 == 0 ? 1.0 : 0.0, step % 2 == 0 ? 0.0 : 1.0);
        for (int i = 0; i < n; ++i) {
          const QOBVizPlacement after = viewer.GetPlacement(widgets[i].get());
          if (before[i].look == QOBVizLookNormal && after.look == QOBVizLookNormal) {
            ++compared;
            if (std::hypot(after.rect.x - before[i].rect.x, after.rect.y - before[i].rect.y) > 20)
              ++jumps;
          }
          before[i] = after;
        }
      }
    }
  }
  state.counters["compared"] = compared;
  state.counters["jump_share"] = compared > 0 ? jumps / compared : 0;
}

// The crowded layouts, 300 seeds: how many a pass with nothing changed rearranges, right after
// decluttering is switched on (`changed_on`) and after a 1-degree orbit (`changed_orbit`). A
// layout a pass gives should be one the next identical pass keeps.
void Settled(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  double on = 0, orbit = 0;
  for (auto _ : state) {
    on = orbit = 0;
    for (unsigned seed = 0; seed < 300; ++seed) {
      CrowdedScene scene(n, 1000u + seed);
      on += scene.IdenticalPassMoves() ? 1 : 0;
      scene.viewer.Orbit(1.0, 0.0);
      orbit += scene.IdenticalPassMoves() ? 1 : 0;
    }
  }
  state.counters["seeds"] = 300;
  state.counters["changed_on"] = on;
  state.counters["changed_orbit"] = orbit;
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
BENCHMARK(EveryOptionOff)->Name("placement/pass_every_option_off")->Unit(benchmark::kMicrosecond);
BENCHMARK(Stability)
    ->Name("placement/calm_stability")
    ->Arg(100)
    ->Arg(400)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(Crowded)
    ->Name("placement/calm_crowded")
    ->Arg(100)
    ->Arg(400)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(Settled)
    ->Name("placement/calm_settled")
    ->Arg(100)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BuildMillion)
    ->Name("placement/scene_build_1M")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
