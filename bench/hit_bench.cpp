// Pointer hit tests over a panel of four textured push buttons, as on every pointer move: whole
// rectangles, and opaque hits asking a host's mask (a 26 x 26 alpha table per button) at a point
// inside a button and at a point in its transparent hole, where the test goes on to the buttons
// below. Each reports the heap allocations per hit test.
#include <benchmark/benchmark.h>
#include <platform/command/QOBCleaner.h>
#include <platform/toolkit/QOBVidCtlPushButton.h>
#include <platform/toolkit/QOBVidLayGrid.h>
#include <platform/viewer/QOBVidLay2DSyncToViewpointConstraints.h>
#include <platform/viewer/QOBVizHitMask.h>
#include <platform/viewer/QOBVizPointer.h>
#include <platform/viewer/QOBVizViewer.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "alloc_counter.h"

namespace {

constexpr float kWidth = 136.0f, kHeight = 34.0f, kSide = 26.0f;

// A host's mask: the icon's alpha from a table (opaque, with a transparent disc at its centre),
// the label's area opaque.
class TableMask : public QOBVizHitMask {
 public:
  TableMask() {
    for (std::size_t y = 0; y < kCells; ++y) {
      for (std::size_t x = 0; x < kCells; ++x) {
        const float dx = static_cast<float>(x) - 12.5f, dy = static_cast<float>(y) - 12.5f;
        _alpha[y * kCells + x] = dx * dx + dy * dy < 64.0f ? 0 : 255;
      }
    }
  }
  unsigned char Alpha(const QOBVidCtlButton&, QOBVidState, const QOBVidRect& rect,
                      const QOBMathPoint2Df& at) override {
    const float x = at.x - rect.x - 4.0f, y = at.y - rect.y - 4.0f;
    if (x >= kSide) return 255;
    if (x < 0.0f || y < 0.0f || y >= kSide) return 0;
    return _alpha[static_cast<std::size_t>(y) * kCells + static_cast<std::size_t>(x)];
  }

 private:
  static constexpr std::size_t kCells = 26;  // the icon's side, one cell a pixel
  std::array<unsigned char, kCells * kCells> _alpha{};
};

// Four textured buttons, each in a grid of its own, stacked so that each lies over the one
// before, 10 pixels lower: a point in the top button's hole falls on the button under it.
struct Panel {
  QOBVizViewer* viewer = new QOBVizViewer(800, 600);
  std::vector<QOBVidWidget*> widgets;
  std::vector<QOBVidCtlButton*> buttons;  // bottom first
  TableMask* mask = new TableMask;

  Panel() {
    viewer->SetHitMask(mask);
    for (int i = 0; i < 4; ++i) {
      auto* grid = new QOBVidLayGrid(nullptr, "Grid");
      const unsigned char enabled = 1;
      auto* button = new QOBVidCtlPushButton(nullptr, "Button", enabled);
      button->SetDimension(QOBMathPoint2Df(kWidth, kHeight));
      for (int s = 0; s < QOBVidStateCount; ++s)
        button->SetTexture(QOBUnicodeString("icons/ring.png"), static_cast<QOBVidState>(s));
      grid->SetConstraints(button, QOBVidLayGridConstraints(0, 0, 1, 1, 1, 1, 1, 1));
      QOBVidLay2DSyncToViewpointConstraints c;
      c.SetAnchorPoint(QOBMathPointf(0, 0, 0));
      c.SetConnectionPoint(QOBMathPoint2Df(0.0f, 10.0f * static_cast<float>(i)));
      QOBVidAddWidgetSyncWithViewpoint(grid, c, viewer);
      buttons.push_back(button);
      widgets.push_back(button);
      widgets.push_back(grid);
    }
  }
  ~Panel() {
    for (QOBVidWidget* w : widgets) w->RequestDelayedDestruction();
    QOBTransaction::End();
    mask->Release();
    delete viewer;
  }
  Panel(const Panel&) = delete;
  Panel& operator=(const Panel&) = delete;
};

// The top button lies at (400, 330); its icon's hole is around (417, 347), where the button
// under it shows its ring.
// `expected`: the button the test must find, counted from the bottom.
void Hit(benchmark::State& state, int threshold, QOBMathPoint2Df at, int expected) {
  Panel panel;
  panel.viewer->SetOpaqueHits(threshold);
  if (QOBVizPointer::HitTest(*panel.viewer, at) !=
      panel.buttons[static_cast<std::size_t>(expected)]) {
    state.SkipWithError("the point is not over the button it should find");
    return;
  }
  const std::uint64_t before = bench_alloc::Count();
  for (auto _ : state) benchmark::DoNotOptimize(QOBVizPointer::HitTest(*panel.viewer, at));
  state.counters["allocations_per_hit"] =
      static_cast<double>(bench_alloc::Count() - before) / static_cast<double>(state.iterations());
}

void WholeRectangles(benchmark::State& state) { Hit(state, 0, {410.0f, 335.0f}, 3); }
void OpaqueOnTheRing(benchmark::State& state) { Hit(state, 128, {410.0f, 335.0f}, 3); }
void OpaqueThroughTheHole(benchmark::State& state) { Hit(state, 128, {417.0f, 347.0f}, 2); }

}  // namespace

BENCHMARK(WholeRectangles)->Name("pointer/hit_test_whole_rectangles");
BENCHMARK(OpaqueOnTheRing)->Name("pointer/hit_test_opaque_on_the_ring");
BENCHMARK(OpaqueThroughTheHole)->Name("pointer/hit_test_opaque_through_the_hole");
