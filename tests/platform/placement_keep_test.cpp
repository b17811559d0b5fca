// Decluttered widgets keep their place: a widget keeps its offset from its anchor while it fits,
// moves only as far as it is pushed, never overlaps another, and the same calls give the same
// rectangles.
#include <gtest/gtest.h>
#include <platform/toolkit/QOBVidModelWidget.h>
#include <platform/viewer/QOBVizViewer.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "platform/watch_support.h"

namespace {

using qob_test::Anchored;

// A viewer and its widgets, each added with its anchor and size, decluttered from the start.
struct Scene {
  QOBVizViewer viewer;
  std::vector<std::unique_ptr<QOBVidModelWidget>> widgets;
  QOBVidModelWidget* Add(float x, float y, float z, float width = 30, float height = 20) {
    widgets.push_back(std::make_unique<QOBVidModelWidget>(
        nullptr, ("W" + std::to_string(widgets.size())).c_str()));
    widgets.back()->SetDimension(QOBMathPoint2Df(width, height));
    QOBVidAddWidgetSyncWithViewpoint(widgets.back().get(), Anchored(x, y, z), &viewer);
    return widgets.back().get();
  }
  std::vector<QOBVizPlacement> Placements() const {
    std::vector<QOBVizPlacement> out;
    for (const auto& w : widgets) out.push_back(viewer.GetPlacement(w.get()));
    return out;
  }
};

// Where a widget's rectangle lies relative to its anchor on screen.
QOBMathPoint2Df Offset(const QOBVizPlacement& p) {
  return QOBMathPoint2Df(p.rect.x - p.anchorOnScreen.x, p.rect.y - p.anchorOnScreen.y);
}

bool Overlap(const QOBVidRect& a, const QOBVidRect& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// --- a step that leaves room ----------------------------------------------------------------

// A layout, decluttered, and camera steps after which every widget still fits where it was
// relative to its anchor.
struct RoomyCase {
  const char* name;
  std::function<void(Scene&)> build;
  std::function<void(QOBVizViewer&)> step;
  int steps;
};

// Four stacks of three widgets, each stack sharing one anchor, far apart: every step moves a
// stack's anchors alike.
void Stacks(Scene& s) {
  for (const auto& [x, y, z] : {std::tuple{-200.f, 120.f, 0.f}, std::tuple{180.f, 100.f, 80.f},
                                std::tuple{-150.f, -120.f, -90.f}, std::tuple{160.f, -90.f, 0.f}})
    for (const float i : {0.0f, 1.0f, 2.0f}) s.Add(x, y, z, 30.0f + 10.0f * i, 14.0f + 3.0f * i);
}

// Two widgets whose anchors lie on the line of sight, one in front of the other: the second is
// pushed below the first, and turning the eye about the vertical parts them sideways.
void Pair(Scene& s) {
  s.Add(0, 0, 150);
  s.Add(0, 0, -150);
}

// A panel facing the camera with clusters of overlapping widgets, well inside the viewport.
void Panel(Scene& s) {
  std::mt19937 random(77);
  std::uniform_real_distribution<float> across(-180.0f, 180.0f), jitter(-12.0f, 12.0f),
      width(20.0f, 50.0f), height(10.0f, 18.0f);
  for (int cluster = 0; cluster < 12; ++cluster) {
    const float x = across(random), y = across(random) * 0.6f;
    for (int i = 0; i < 4; ++i)
      s.Add(x + jitter(random), y + jitter(random), 0, width(random), height(random));
  }
}

void PrintTo(const RoomyCase& c, std::ostream* os) { *os << c.name; }

class KeepsOffsets : public ::testing::TestWithParam<RoomyCase> {};

TEST_P(KeepsOffsets, EveryWidgetKeepsItsOffsetFromItsAnchor) {
  const RoomyCase& c = GetParam();
  Scene s;
  s.viewer.SetDeclutter(true);
  c.build(s);
  const std::vector<QOBVizPlacement> first = s.Placements();
  int pushed = 0;
  for (const QOBVizPlacement& p : first) {
    ASSERT_EQ(p.look, QOBVizLookNormal);
    pushed += Offset(p).y > 1.0f;
  }
  ASSERT_GT(pushed, 0);  // decluttering moved some, so their offsets are worth keeping
  std::vector<QOBVizPlacement> before = first;
  for (int step = 0; step < c.steps; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    c.step(s.viewer);
    const std::vector<QOBVizPlacement> after = s.Placements();
    for (std::size_t i = 0; i < after.size(); ++i) {
      ASSERT_EQ(after[i].look, QOBVizLookNormal) << i;
      EXPECT_NEAR(Offset(after[i]).x, Offset(before[i]).x, 1e-3) << i;
      EXPECT_NEAR(Offset(after[i]).y, Offset(before[i]).y, 1e-3) << i;
      for (std::size_t j = 0; j < i; ++j)
        EXPECT_FALSE(Overlap(after[i].rect, after[j].rect)) << j << " and " << i;
    }
    before = after;
  }
  // The steps took the anchors somewhere else: the offsets were kept, not the rectangles.
  double moved = 0.0;
  for (std::size_t i = 0; i < before.size(); ++i)
    moved = std::max<double>(moved, std::abs(before[i].rect.x - first[i].rect.x));
  EXPECT_GT(moved, 2.0);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, KeepsOffsets,
    ::testing::Values(
        RoomyCase{"StacksPanned", Stacks, [](QOBVizViewer& v) { v.Pan(3, -2); }, 4},
        RoomyCase{"StacksOrbited", Stacks, [](QOBVizViewer& v) { v.Orbit(1, 1); }, 6},
        // Parted by 20 degrees, the second has room up to its anchor, and stays below it.
        RoomyCase{"PairParted", Pair, [](QOBVizViewer& v) { v.Orbit(1, 0); }, 20},
        RoomyCase{"PanelPanned", Panel, [](QOBVizViewer& v) { v.Pan(-2, 1); }, 5}),
    [](const ::testing::TestParamInfo<RoomyCase>& p) { return std::string(p.param.name); });

// --- a forced move --------------------------------------------------------------------------

// A stack of three at one anchor, a pair parted sideways (its second widget held below its
// anchor with room above), and a lone widget; then one change, and a pan of one pixel to lay
// it out. Each case says how far down each of those six widgets moves relative to its anchor.
struct ForcedCase {
  const char* name;
  std::function<void(Scene&)> change;
  std::map<std::size_t, float> moves;  // by widget; every other widget keeps its offset
};

void PrintTo(const ForcedCase& c, std::ostream* os) { *os << c.name; }

class ForcedMove : public ::testing::TestWithParam<ForcedCase> {};

TEST_P(ForcedMove, MovesOnlyTheWidgetsThatMustAndOnlyAsFarAsTheyMust) {
  const ForcedCase& c = GetParam();
  Scene s;
  s.viewer.SetDeclutter(true);
  for (int i = 0; i < 3; ++i) s.Add(-200, 100, 0);             // 0, 1, 2
  s.Add(0, 0, 150);                                            // 3
  s.Add(0, 0, -150);                                           // 4: below 3
  s.Add(200, -100, 0);                                         // 5
  for (int step = 0; step < 20; ++step) s.viewer.Orbit(1, 0);  // parts 3 and 4
  const std::vector<QOBVizPlacement> before = s.Placements();
  ASSERT_NEAR(Offset(before[1]).y, 20.0f, 1e-3);
  ASSERT_NEAR(Offset(before[2]).y, 40.0f, 1e-3);
  ASSERT_NEAR(Offset(before[4]).y, 20.0f, 1e-3);
  c.change(s);
  ASSERT_EQ(s.viewer.Pan(1, 0), S_OK);
  const std::vector<QOBVizPlacement> after = s.Placements();
  for (std::size_t i = 0; i < before.size(); ++i) {
    SCOPED_TRACE(i);
    if (s.widgets[i] == nullptr) continue;
    const auto expected = c.moves.find(i);
    EXPECT_NEAR(Offset(after[i]).y - Offset(before[i]).y,
                expected == c.moves.end() ? 0.0f : expected->second, 1e-3);
    EXPECT_NEAR(Offset(after[i]).x, Offset(before[i]).x, 1e-3);
  }
  for (std::size_t i = 0; i < after.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (after[i].look == QOBVizLookNormal && after[j].look == QOBVizLookNormal) {
        EXPECT_FALSE(Overlap(after[i].rect, after[j].rect)) << j << " and " << i;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ForcedMove,
    ::testing::Values(
        ForcedCase{"TopOfTheStackGrows",
                   [](Scene& s) { s.widgets[0]->SetDimension(QOBMathPoint2Df(30, 31)); },
                   {{1, 11.0f}, {2, 11.0f}}},
        ForcedCase{"MiddleOfTheStackGrows",
                   [](Scene& s) { s.widgets[1]->SetDimension(QOBMathPoint2Df(30, 25)); },
                   {{2, 5.0f}}},
        ForcedCase{"TopOfTheStackShrinks",
                   [](Scene& s) { s.widgets[0]->SetDimension(QOBMathPoint2Df(30, 8)); },
                   {}},
        ForcedCase{"TopOfTheStackRemoved",
                   [](Scene& s) {
                     QOBVidRemoveWidgetSyncWithViewpoint(s.widgets[0].get(), {}, &s.viewer);
                     s.widgets[0].reset();
                   },
                   {}},
        // It wants the top's place, which the top keeps (the first synchronised of equals).
        ForcedCase{"AWidgetAddedOnTheStack",
                   [](Scene& s) { s.Add(-200, 100, 0); },
                   {{1, 20.0f}, {2, 20.0f}}},
        ForcedCase{
            "AWidgetAddedInTheRoomThePairLeft", [](Scene& s) { s.Add(0, 0, -150, 30, 20); }, {}},
        ForcedCase{"AWidgetAddedWhereNothingIs", [](Scene& s) { s.Add(0, -250, 0); }, {}},
        ForcedCase{"TheLoneWidgetGrowsIntoNothing",
                   [](Scene& s) { s.widgets[5]->SetDimension(QOBMathPoint2Df(60, 60)); },
                   {}}),
    [](const ::testing::TestParamInfo<ForcedCase>& p) { return std::string(p.param.name); });

// --- paths ----------------------------------------------------------------------------------

// Random widgets across the view and a path of camera steps, withdrawals, additions and size
// changes, played on two viewers in step.
class Paths : public ::testing::TestWithParam<int> {};

TEST_P(Paths, NoOverlapEverAndTheSameCallsGiveTheSameRectangles) {
  const int n = GetParam();
  Scene a, b;
  std::mt19937 random(9000u + static_cast<unsigned>(n));
  std::uniform_real_distribution<float> across(-350.0f, 350.0f), depth(-200.0f, 200.0f),
      width(16.0f, 90.0f), height(10.0f, 32.0f);
  auto addBoth = [&] {
    const float x = across(random), y = across(random) * 0.75f, z = depth(random);
    const float w = width(random), h = height(random);
    a.Add(x, y, z, w, h);
    b.Add(x, y, z, w, h);
  };
  for (Scene* s : {&a, &b}) s->viewer.SetPlacementBand(40);
  for (int i = 0; i < n; ++i) addBoth();
  for (Scene* s : {&a, &b}) s->viewer.SetDeclutter(true);
  std::uniform_int_distribution<int> pick(0, n - 1), kind(0, 5);
  for (int step = 0; step < 24; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    const int what = kind(random), which = pick(random);
    const float size = width(random);
    for (Scene* s : {&a, &b}) {
      switch (what) {
        case 0:
          s->viewer.Pan(2, -1);
          break;
        case 1:
          s->viewer.Orbit(1, 0);
          break;
        case 2:
          s->viewer.Orbit(-1, 2);
          break;
        case 3:
          s->viewer.Zoom(1.02);
          break;
        case 4:
          if (s->widgets[which] != nullptr) {
            QOBVidRemoveWidgetSyncWithViewpoint(s->widgets[which].get(), {}, &s->viewer);
            s->widgets[which].reset();
          }
          break;
        default:
          if (s->widgets[which] != nullptr)
            s->widgets[which]->SetDimension(QOBMathPoint2Df(size, size / 3));
          s->viewer.Pan(0, 1);
          break;
      }
    }
    if (step % 6 == 5) addBoth();
    const std::vector<QOBVizPlacement> pa = a.Placements(), pb = b.Placements();
    for (std::size_t i = 0; i < pa.size(); ++i) {
      EXPECT_EQ(pa[i].look, pb[i].look) << i;
      EXPECT_EQ(pa[i].rect.x, pb[i].rect.x) << i;
      EXPECT_EQ(pa[i].rect.y, pb[i].rect.y) << i;
      if (pa[i].look != QOBVizLookNormal) continue;
      for (std::size_t j = 0; j < i; ++j) {
        if (pa[j].look == QOBVizLookNormal) {
          EXPECT_FALSE(Overlap(pa[i].rect, pa[j].rect)) << j << " and " << i;
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, Paths, ::testing::Values(10, 100, 400));

// --- settling ------------------------------------------------------------------------------

// Random widgets on a viewport, 20 seeds: after decluttering is switched on and after each of a
// few camera steps, a pass with the camera set again as it is keeps every rectangle exactly, and
// a pan of a hundredth of a pixel moves every rectangle by about as much.
struct SettleCase {
  const char* name;
  int widgets, width, height;
};

class Settles : public ::testing::TestWithParam<SettleCase> {};

TEST_P(Settles, AnIdenticalPassKeepsEveryRectangle) {
  const SettleCase& c = GetParam();
  for (unsigned seed = 0; seed < 20; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Scene s;
    s.viewer.SetViewportSize(c.width, c.height);
    s.viewer.SetPlacementBand(100);
    std::mt19937 random(5000u + seed);
    std::uniform_real_distribution<float> across(-350.0f, 350.0f), depth(-200.0f, 200.0f),
        width(16.0f, 90.0f), height(10.0f, 32.0f);
    for (int i = 0; i < c.widgets; ++i) {
      const float x = across(random), y = across(random) * 0.75f, z = depth(random);
      s.Add(x, y, z, width(random), height(random));
    }
    s.viewer.SetDeclutter(true);
    const std::function<void()> steps[] = {[] {}, [&] { s.viewer.Orbit(1, 0); },
                                           [&] { s.viewer.Pan(3, -2); },
                                           [&] { s.viewer.Orbit(0, -1); }};
    for (const auto& step : steps) {
      step();
      const std::vector<QOBVizPlacement> before = s.Placements();
      s.viewer.SetCamera(s.viewer.GetEye(), s.viewer.GetTarget(), s.viewer.GetUp(),
                         s.viewer.GetFieldOfView());
      const std::vector<QOBVizPlacement> after = s.Placements();
      for (std::size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(after[i].rect.x, before[i].rect.x) << i;
        ASSERT_EQ(after[i].rect.y, before[i].rect.y) << i;
      }
      s.viewer.Pan(0.01, 0.01);
      const std::vector<QOBVizPlacement> nudged = s.Placements();
      for (std::size_t i = 0; i < before.size(); ++i) {
        ASSERT_LT(
            std::hypot(nudged[i].rect.x - after[i].rect.x, nudged[i].rect.y - after[i].rect.y),
            0.05f)
            << i;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, Settles,
                         ::testing::Values(SettleCase{"Busy", 100, 1920, 1080},
                                           SettleCase{"Crowded", 100, 800, 600}),
                         [](const ::testing::TestParamInfo<SettleCase>& p) {
                           return std::string(p.param.name);
                         });

}  // namespace
