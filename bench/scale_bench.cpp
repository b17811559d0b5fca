// N push buttons under one host, all synchronised in one viewer: the cost of one click, one
// anchor move with refresh, building and destroying, and one camera change per widget, beside
// a bare loop that projects the same anchors with the same math.
#include <benchmark/benchmark.h>
#include <platform/command/QOBCleaner.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "benches.h"
#include "world.h"

namespace {

constexpr int kSizes[] = {10, 1000, 100000};

// One world at a time, kept while the benchmarks of its size run.
struct ScaleState {
  std::unique_ptr<BenchWorld> world;
  int size = 0;
  std::size_t clickCursor = 0;   // the next button to click
  std::size_t anchorCursor = 0;  // the next button to move
  bool anchorShifted = true;     // this round of moves shifts half a unit; the next moves back
  int orbitSign = 1;
};
ScaleState g_scale;

BenchWorld& World(int size) {
  if (g_scale.world == nullptr || g_scale.size != size) {
    g_scale.world.reset();
    g_scale = ScaleState{};
    g_scale.world = std::make_unique<BenchWorld>(size);
    g_scale.size = size;
  }
  g_scale.world->MakeCurrent();
  return *g_scale.world;
}

void DropWorld() {
  g_scale.world.reset();
  g_scale = ScaleState{};
}

// Operations in one iteration, for the per-operation figure.
void PerIteration(benchmark::State& state, double operations) {
  state.counters["ops_per_iteration"] = operations;
  state.SetItemsProcessed(
      static_cast<std::int64_t>(static_cast<double>(state.iterations()) * operations));
}

// Clicks the buttons in turn.
void Click(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  BenchWorld& world = World(n);
  const std::uint64_t pushes = world.host.pushes, clicks = world.host.clicks;
  // The cursor wraps by a comparison: a division per iteration would be timed too.
  const std::size_t count = world.controls.size();
  std::size_t cursor = g_scale.clickCursor;
  for (auto _ : state) {
    world.controls[cursor]->DeliverPointerEvent(QOBVidPointerClick);
    if (++cursor == count) cursor = 0;
  }
  g_scale.clickCursor = cursor;
  const auto expected = static_cast<std::uint64_t>(state.iterations());
  if (world.host.pushes - pushes != expected || world.host.clicks - clicks != expected)
    state.SkipWithError("the host missed a click");
  PerIteration(state, 1);
}

// Clicks one button again and again, for comparison: the platform's own work, caches warm.
void ClickOneButton(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  BenchWorld& world = World(n);
  const std::uint64_t pushes = world.host.pushes, clicks = world.host.clicks;
  QOBVidCtlButton* control = world.controls[static_cast<std::size_t>(n / 2)];
  for (auto _ : state) control->DeliverPointerEvent(QOBVidPointerClick);
  const auto expected = static_cast<std::uint64_t>(state.iterations());
  if (world.host.pushes - pushes != expected || world.host.clicks - clicks != expected)
    state.SkipWithError("the host missed a click");
  PerIteration(state, 1);
}

// Moves the buttons' anchors in turn, half a unit one way and back on the next round; each
// move refreshes, so the viewer synchronises the button again.
void MoveAnchor(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  BenchWorld& world = World(n);
  const unsigned char yes = 1;
  const std::size_t count = world.buttons.size();
  std::size_t cursor = g_scale.anchorCursor;
  bool shifted = g_scale.anchorShifted;
  for (auto _ : state) {
    const QOBMathPoint& a = world.anchors[cursor];
    world.buttons[cursor]->SetAnchorPoint(QOBMathPoint(a.x + (shifted ? 0.5 : 0.0), a.y, a.z), yes);
    if (++cursor == count) {
      cursor = 0;
      shifted = !shifted;
    }
  }
  g_scale.anchorCursor = cursor;
  g_scale.anchorShifted = shifted;
  if (world.viewer.GetSyncCount() != n ||
      world.viewer.GetPlacement(world.buttons[0]).status != QOBVizPlaced)
    state.SkipWithError("a button lost its synchronisation");
  PerIteration(state, 1);
}

// One camera change: every synchronised widget is placed again.
void Orbit(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  BenchWorld& world = World(n);
  int sign = g_scale.orbitSign;
  for (auto _ : state) {
    world.viewer.Orbit(0.01 * sign, 0.0);
    sign = -sign;
  }
  g_scale.orbitSign = sign;
  if (world.viewer.GetPlacement(world.buttons[0]).status != QOBVizPlaced)
    state.SkipWithError("a button is not placed");
  PerIteration(state, n);
}

// The limit of a camera change: the viewer's projection of the same anchors, as a bare loop
// over an array, with the same finiteness, depth, range and viewport tests.
struct Placement {
  int status;
  float x, y, width, height;
};

void ProjectionLoop(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  BenchWorld& world = World(n);
  std::vector<QOBMathPointf> anchors;
  for (const QOBMathPoint& a : world.anchors) anchors.emplace_back(a);
  std::vector<Placement> out(anchors.size());
  const QOBVizViewer& viewer = world.viewer;

  for (auto _ : state) {
    const QOBMathPoint& e = viewer.GetEye();
    const QOBMathPoint& t = viewer.GetTarget();
    const QOBMathPoint& u = viewer.GetUp();
    const double vx = t.x - e.x, vy = t.y - e.y, vz = t.z - e.z;
    const double distance = std::sqrt(vx * vx + vy * vy + vz * vz);
    const double fx = vx / distance, fy = vy / distance, fz = vz / distance;
    const double ul = std::sqrt(u.x * u.x + u.y * u.y + u.z * u.z);
    const double ux = u.x / ul, uy = u.y / ul, uz = u.z / ul;
    double rx = fy * uz - fz * uy, ry = fz * ux - fx * uz, rz = fx * uy - fy * ux;
    const double rl = std::sqrt(rx * rx + ry * ry + rz * rz);
    rx /= rl, ry /= rl, rz /= rl;
    const double tx = ry * fz - rz * fy, ty = rz * fx - rx * fz, tz = rx * fy - ry * fx;
    const int width = viewer.GetViewportWidth(), height = viewer.GetViewportHeight();
    const double focal =
        (height / 2.0) / std::tan(viewer.GetFieldOfView() * std::numbers::pi / 180.0 / 2.0);
    constexpr double kFloatMax = std::numeric_limits<float>::max();

    for (std::size_t i = 0; i < anchors.size(); ++i) {
      const QOBMathPointf& a = anchors[i];
      Placement p{5, 0.0f, 0.0f, 0.0f, 0.0f};
      const double ax = a.x, ay = a.y, az = a.z;
      if (std::isfinite(ax) && std::isfinite(ay) && std::isfinite(az)) {
        const double dx = ax - e.x, dy = ay - e.y, dz = az - e.z;
        const double depth = dx * fx + dy * fy + dz * fz;
        const double x = dx * rx + dy * ry + dz * rz, y = dx * tx + dy * ty + dz * tz;
        if (std::isfinite(depth) && std::isfinite(x) && std::isfinite(y) &&
            depth > 1e-9 * distance) {
          const double sx = width / 2.0 + focal * x / depth;
          const double sy = height / 2.0 - focal * y / depth;
          if (std::fabs(sx) <= kFloatMax && std::fabs(sy) <= kFloatMax) {
            const auto px = static_cast<float>(sx), py = static_cast<float>(sy);
            if (px >= 0.0f && px < static_cast<float>(width) && py >= 0.0f &&
                py < static_cast<float>(height))
              p = Placement{0, px, py, 10.0f, 10.0f};
            else
              p.status = 2;
          }
        }
      }
      out[i] = p;
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  if (out[0].status != 0) state.SkipWithError("an anchor is not placed");
  PerIteration(state, n);
}

// Builds N buttons under a host as AddButton does, asks each for delayed destruction, and ends
// the transaction.
void BuildAndDestroy(benchmark::State& state) {
  DropWorld();
  const int n = static_cast<int>(state.range(0));
  BenchWorld world(0);
  std::vector<std::string> names;
  std::vector<QOBMathPoint> anchors;
  for (int i = 0; i < n; ++i) {
    names.push_back(std::string(1, 'B').append(std::to_string(i)));
    anchors.push_back(GridAnchor(i, n));
  }
  std::vector<HXNMrl3DImmersivePushButton*> buttons(static_cast<std::size_t>(n));
  for (auto _ : state) {
    for (int i = 0; i < n; ++i) buttons[i] = world.host.AddButton(names[i].c_str(), anchors[i]);
    if (world.viewer.GetSyncCount() != n) state.SkipWithError("a button is not synchronised");
    for (HXNMrl3DImmersivePushButton* button : buttons) button->RequestDelayedDestruction();
    QOBTransaction::End();
  }
  if (world.viewer.GetSyncCount() != 0 || world.host.GetCallbackCount() != 0)
    state.SkipWithError("something outlived the transaction");
  PerIteration(state, n);
}

}  // namespace

void ReleaseScaleWorld() { DropWorld(); }

void RegisterScaleBenchmarks() {
  for (const int n : kSizes) {
    // The camera change first, while the viewer keeps the widgets in the order they were
    // built (and allocated); again after the anchor moves, which re-add every widget at the
    // end of the viewer's list and so scatter the order.
    benchmark::RegisterBenchmark("scale/click", Click)->Arg(n);
    benchmark::RegisterBenchmark("scale/click_one_button", ClickOneButton)->Arg(n);
    benchmark::RegisterBenchmark("scale/camera_orbit", Orbit)->Arg(n);
    benchmark::RegisterBenchmark("scale/projection_loop", ProjectionLoop)->Arg(n);
    benchmark::RegisterBenchmark("scale/set_anchor_refresh", MoveAnchor)->Arg(n);
    benchmark::RegisterBenchmark("scale/camera_orbit_after_moves", Orbit)->Arg(n);
    benchmark::RegisterBenchmark("scale/build_destroy", BuildAndDestroy)->Arg(n);
  }
}
