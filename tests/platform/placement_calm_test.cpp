// Calm placement: the hidden status, fades on the host's time, and what watchers and the pointer
// make of them.
#include <gtest/gtest.h>
#include <platform/toolkit/QOBVidModelWidget.h>
#include <platform/viewer/QOBVidLay2DSyncToViewpointConstraints.h>
#include <platform/viewer/QOBVizPlacementWatcher.h>
#include <platform/viewer/QOBVizPointer.h>
#include <platform/viewer/QOBVizViewer.h>

#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "watch_support.h"

namespace {

using qob_test::Anchored;
using Recorder = qob_test::StatusRecorder;

// Every way of running a viewer: the hidden status does not depend on the options.
struct Case {
  const char* name;
  bool declutter, indicators, watch, clock;
};

class HiddenStatus : public ::testing::TestWithParam<Case> {};

TEST_P(HiddenStatus, AWidgetWhoseFlagIsOffIsHiddenNotHittableAndWatchersHearBothWays) {
  const Case& setup = GetParam();
  QOBVizViewer viewer;
  viewer.SetFadeDuration(0);  // instant: fades are checked below
  if (setup.declutter) viewer.SetDeclutter(true);
  if (setup.indicators) viewer.SetIndicatorMode(QOBVizIndicatorsHittable);
  if (setup.clock) viewer.SetTime(5);
  Recorder recorder;
  if (setup.watch) viewer.Watch(&recorder);
  QOBVidModelWidget a(nullptr, "A"), b(nullptr, "B"), off(nullptr, "Off");
  for (QOBVidModelWidget* w : {&a, &b, &off}) w->SetDimension(QOBMathPoint2Df(40, 20));
  b.SetVisibleFlag(0);  // hidden before it is added
  QOBVidAddWidgetSyncWithViewpoint(&a, Anchored(0, 0, 0), &viewer);
  QOBVidAddWidgetSyncWithViewpoint(&b, Anchored(50, 0, 0), &viewer);
  QOBVidAddWidgetSyncWithViewpoint(&off, Anchored(5000, 0, 0), &viewer);
  EXPECT_EQ(viewer.GetPlacement(&b).status, QOBVizHidden);
  EXPECT_TRUE(recorder.log.empty());  // additions tell nothing

  const QOBVizPlacement shown = viewer.GetPlacement(&a);
  a.SetVisibleFlag(0);
  const QOBVizPlacement hidden = viewer.GetPlacement(&a);
  EXPECT_EQ(hidden.status, QOBVizHidden);
  EXPECT_EQ(hidden.look, QOBVizLookHidden);
  EXPECT_FALSE(hidden.hittable);
  EXPECT_EQ(hidden.opacity, 0.0f);
  EXPECT_FALSE(hidden.fadingOut);
  EXPECT_EQ(hidden.anchorOnScreen.x, shown.anchorOnScreen.x);  // the projection goes on
  EXPECT_TRUE(QOBVizPointer::Targets(viewer).empty());
  // Still hidden after a pass; any flag but 0 shows; 1 to 2 is no change.
  viewer.Orbit(1, 0);
  EXPECT_EQ(viewer.GetPlacement(&a).status, QOBVizHidden);
  a.SetVisibleFlag(2);
  a.SetVisibleFlag(1);
  b.SetVisibleFlag(1);
  off.SetVisibleFlag(0);
  off.SetVisibleFlag(1);
  EXPECT_EQ(viewer.GetPlacement(&a).status, QOBVizPlaced);
  EXPECT_EQ(viewer.GetPlacement(&a).look, QOBVizLookNormal);
  EXPECT_TRUE(viewer.GetPlacement(&a).hittable);
  EXPECT_EQ(viewer.GetPlacement(&a).opacity, 1.0f);
  EXPECT_EQ(viewer.GetPlacement(&b).status, QOBVizPlaced);
  EXPECT_EQ(viewer.GetPlacement(&off).status, QOBVizOffViewport);
  EXPECT_EQ(viewer.GetPlacement(&off).look,
            setup.indicators ? QOBVizLookIndicator : QOBVizLookHidden);
  if (setup.watch) {
    EXPECT_EQ(recorder.log,
              (std::vector<std::string>{"A 0>7", "A 7>0", "B 7>0", "Off 2>7", "Off 7>2"}));
  }
}

INSTANTIATE_TEST_SUITE_P(Options, HiddenStatus,
                         ::testing::Values(Case{"EveryOptionOff", false, false, false, false},
                                           Case{"Watched", false, false, true, false},
                                           Case{"Decluttered", true, false, true, false},
                                           Case{"Indicators", false, true, true, true}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(HiddenStatus, AWidgetFreedOrWithdrawnTellsNothingAndANonModelWidgetReachesNoViewer) {
  QOBVizViewer viewer;
  Recorder recorder;
  viewer.Watch(&recorder);
  auto* a = new QOBVidModelWidget(nullptr, "A");
  QOBVidAddWidgetSyncWithViewpoint(a, Anchored(0, 0, 0), &viewer);
  QOBVidRemoveWidgetSyncWithViewpoint(a, {}, &viewer);
  a->SetVisibleFlag(0);  // not synchronised: nothing to tell
  QOBVidAddWidgetSyncWithViewpoint(a, Anchored(0, 0, 0), &viewer);
  EXPECT_EQ(viewer.GetPlacement(a).status, QOBVizHidden);
  delete a;
  QOBVidWidget plain(nullptr, "Plain");
  plain.SetVisibleFlag(0);
  EXPECT_TRUE(recorder.log.empty());
  EXPECT_EQ(viewer.GetSyncCount(), 0);
}

// A widget withdrawn and added again takes its hidden status back from the viewer that withdrew
// it, not from the widget: each row changes the flag while the widget is away (with no viewer, or
// kept by another one) and the addition must show the flag as it is now.
struct Away {
  const char* name;
  bool hiddenBefore;
  bool throughOther;           // away in a second viewer rather than withdrawn
  std::vector<int> flags;      // flags set while away
  bool options;                // decluttering on: option states kept
  QOBVizPlacementStatus back;  // status once added again to the first viewer
};

void PrintTo(const Away& row, std::ostream* out) { *out << row.name; }

class HiddenAfterAway : public ::testing::TestWithParam<Away> {};

TEST_P(HiddenAfterAway, TheAdditionShowsTheFlagAsItIsNow) {
  const Away& row = GetParam();
  QOBVizViewer first, other;
  if (row.options) first.SetDeclutter(true);
  QOBVidModelWidget w(nullptr, "W");
  w.SetDimension(QOBMathPoint2Df(40, 20));
  if (row.hiddenBefore) w.SetVisibleFlag(0);
  QOBVidAddWidgetSyncWithViewpoint(&w, Anchored(0, 0, 0), &first);
  if (row.throughOther) {
    QOBVidAddWidgetSyncWithViewpoint(&w, Anchored(0, 0, 0), &other);  // leaves the first
  } else {
    QOBVidRemoveWidgetSyncWithViewpoint(&w, {}, &first);
  }
  EXPECT_FALSE(first.IsSynchronised(&w));
  for (int flag : row.flags) w.SetVisibleFlag(static_cast<unsigned char>(flag));
  if (row.throughOther) {
    EXPECT_EQ(other.GetPlacement(&w).status, w.IsShown() ? QOBVizPlaced : QOBVizHidden);
  }
  QOBVidAddWidgetSyncWithViewpoint(&w, Anchored(0, 0, 0), &first);
  EXPECT_FALSE(other.IsSynchronised(&w));
  EXPECT_EQ(first.GetPlacement(&w).status, row.back);
  // The status follows later changes of the flag as usual.
  w.SetVisibleFlag(w.IsShown() ? 0 : 1);
  EXPECT_EQ(first.GetPlacement(&w).status, row.back == QOBVizHidden ? QOBVizPlaced : QOBVizHidden);
  QOBVidRemoveWidgetSyncWithViewpoint(&w, {}, &first);
}

INSTANTIATE_TEST_SUITE_P(
    Flags, HiddenAfterAway,
    ::testing::Values(Away{"ShownUnchanged", false, false, {}, false, QOBVizPlaced},
                      Away{"HiddenUnchanged", true, false, {}, false, QOBVizHidden},
                      Away{"HiddenWhileAway", false, false, {0}, false, QOBVizHidden},
                      Away{"ShownWhileAway", true, false, {1}, true, QOBVizPlaced},
                      Away{"HiddenAndShownAgain", false, false, {0, 1}, true, QOBVizPlaced},
                      Away{"HiddenInTheOther", false, true, {0}, false, QOBVizHidden},
                      Away{"ShownInTheOther", true, true, {1}, true, QOBVizPlaced}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(Fades, TimeAndDurationAreCheckedAndFadesWaitForTheHostsClock) {
  QOBVizViewer viewer;
  EXPECT_EQ(viewer.GetFadeDuration(), 150.0);
  EXPECT_EQ(viewer.SetFadeDuration(-1), E_FAIL);
  EXPECT_EQ(viewer.SetFadeDuration(std::numeric_limits<double>::infinity()), E_FAIL);
  EXPECT_EQ(viewer.SetFadeDuration(150), S_FALSE);
  EXPECT_EQ(viewer.SetTime(std::numeric_limits<double>::quiet_NaN()), E_FAIL);
  QOBVidModelWidget w(nullptr, "W");
  QOBVidAddWidgetSyncWithViewpoint(&w, Anchored(0, 0, 0), &viewer);
  w.SetVisibleFlag(0);  // no clock yet: at once
  EXPECT_EQ(viewer.GetPlacement(&w).opacity, 0.0f);
  EXPECT_FALSE(viewer.GetPlacement(&w).fadingOut);
  EXPECT_FALSE(viewer.IsFading());
  EXPECT_EQ(viewer.SetTime(-20), S_OK);  // the first time may be any
  EXPECT_EQ(viewer.SetTime(-20), S_FALSE);
  EXPECT_EQ(viewer.SetTime(-21), E_FAIL);
  EXPECT_EQ(viewer.GetTime(), -20.0);
  w.SetVisibleFlag(1);
  EXPECT_TRUE(viewer.IsFading());
  EXPECT_EQ(viewer.GetPlacement(&w).opacity, 0.0f);
  EXPECT_TRUE(viewer.GetPlacement(&w).hittable);  // fading in takes input at once
  // Changing the duration ends the fade where it was going.
  EXPECT_EQ(viewer.SetFadeDuration(300), S_OK);
  EXPECT_EQ(viewer.GetPlacement(&w).opacity, 1.0f);
  EXPECT_FALSE(viewer.IsFading());
}

// One widget hidden and shown on the host's clock, and panned off the viewport: the opacity
// falls and rises by 1 per duration, from where it stands, and a widget fading out keeps its
// last rectangle and leader, is not hittable, and takes no room in the layout.
TEST(Fades, OpacityMovesMonotonicallyAndTurnsBackWithoutAJump) {
  QOBVizViewer viewer;
  viewer.SetPlacementBand(0);
  viewer.SetDeclutter(true);
  viewer.SetTime(1000);
  QOBVidModelWidget a(nullptr, "A"), b(nullptr, "B");
  for (QOBVidModelWidget* w : {&a, &b}) w->SetDimension(QOBMathPoint2Df(40, 20));
  QOBVidAddWidgetSyncWithViewpoint(&a, Anchored(0, 0, 0), &viewer);
  QOBVidAddWidgetSyncWithViewpoint(&b, Anchored(0, 0, 0), &viewer);
  EXPECT_EQ(viewer.GetPlacement(&a).opacity, 1.0f);  // added: shown at once
  const QOBVizPlacement before = viewer.GetPlacement(&a);
  EXPECT_GT(viewer.GetPlacement(&b).rect.y, before.rect.y);  // below A
  a.SetVisibleFlag(0);
  struct Row {
    double at;
    float opacity;
  };
  for (const Row& row : {Row{1000, 1.0f}, Row{1075, 0.5f}, Row{1120, 0.2f}}) {
    SCOPED_TRACE(row.at);
    viewer.SetTime(row.at);
    const QOBVizPlacement p = viewer.GetPlacement(&a);
    EXPECT_EQ(p.status, QOBVizHidden);
    EXPECT_TRUE(p.fadingOut);
    EXPECT_FALSE(p.hittable);
    EXPECT_EQ(p.look, QOBVizLookNormal);
    EXPECT_NEAR(p.opacity, row.opacity, 1e-6);
    EXPECT_EQ(p.rect.x, before.rect.x);
    EXPECT_EQ(p.rect.y, before.rect.y);
    EXPECT_EQ(p.leaderBorder.y, before.leaderBorder.y);
    EXPECT_TRUE(viewer.IsFading());
  }
  EXPECT_TRUE(QOBVizPointer::Targets(viewer).size() == 0);
  EXPECT_EQ(QOBVizPointer::Shown(viewer).size(), 0u);  // no controls, but counted below
  // Shown again at 0.2: it rises from there.
  a.SetVisibleFlag(1);
  EXPECT_NEAR(viewer.GetPlacement(&a).opacity, 0.2f, 1e-6);
  EXPECT_FALSE(viewer.GetPlacement(&a).fadingOut);
  viewer.SetTime(1165);
  EXPECT_NEAR(viewer.GetPlacement(&a).opacity, 0.5f, 1e-6);
  viewer.SetTime(1300);
  EXPECT_EQ(viewer.GetPlacement(&a).opacity, 1.0f);
  EXPECT_FALSE(viewer.IsFading());

  // Off the viewport without indicators: the fade-out keeps the last decluttered rectangle.
  const QOBVizPlacement last = viewer.GetPlacement(&b);
  viewer.Pan(-2000, 0);
  const QOBVizPlacement gone = viewer.GetPlacement(&b);
  EXPECT_EQ(gone.status, QOBVizOffViewport);
  EXPECT_TRUE(gone.fadingOut);
  EXPECT_EQ(gone.rect.x, last.rect.x);
  EXPECT_EQ(gone.rect.y, last.rect.y);
  viewer.SetTime(1450);
  EXPECT_EQ(viewer.GetPlacement(&b).opacity, 0.0f);
  EXPECT_EQ(viewer.GetPlacement(&b).look, QOBVizLookHidden);
  EXPECT_FALSE(viewer.IsFading());
}

// The same calls and times give the same placements, on two viewers side by side.
TEST(Fades, TheSameCallsAndTimesGiveTheSamePlacements) {
  QOBVizViewer one, two;
  std::vector<QOBVidModelWidget*> widgets[2];
  for (int v = 0; v < 2; ++v) {
    QOBVizViewer& viewer = v == 0 ? one : two;
    viewer.SetDeclutter(true);
    viewer.SetIndicatorMode(QOBVizIndicatorsInert);
    viewer.SetTime(0);
    for (int i = 0; i < 30; ++i) {
      auto* w = new QOBVidModelWidget(nullptr, "W");
      w->SetDimension(QOBMathPoint2Df(30.0f + static_cast<float>(i % 4) * 7, 14));
      QOBVidAddWidgetSyncWithViewpoint(
          w, Anchored(static_cast<float>(i * 37 % 500 - 250), static_cast<float>(i * 23 % 300), 0),
          &viewer);
      widgets[v].push_back(w);
    }
  }
  for (int step = 0; step < 12; ++step) {
    for (int v = 0; v < 2; ++v) {
      QOBVizViewer& viewer = v == 0 ? one : two;
      viewer.Orbit(7, 1);
      viewer.SetTime(step * 40.0);
      widgets[v][static_cast<std::size_t>(step)]->SetVisibleFlag(step % 2 == 0 ? 0 : 1);
    }
    for (std::size_t i = 0; i < widgets[0].size(); ++i) {
      const QOBVizPlacement p = one.GetPlacement(widgets[0][i]),
                            q = two.GetPlacement(widgets[1][i]);
      ASSERT_EQ(p.status, q.status);
      ASSERT_EQ(p.look, q.look);
      ASSERT_EQ(p.opacity, q.opacity);
      ASSERT_EQ(p.rect.x, q.rect.x);
      ASSERT_EQ(p.rect.y, q.rect.y);
      ASSERT_GE(p.opacity, 0.0f);
      ASSERT_LE(p.opacity, 1.0f);
    }
  }
  for (auto& list : widgets)
    for (QOBVidModelWidget* w : list) delete w;
}

}  // namespace
