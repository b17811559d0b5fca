// Viewer: camera, projection, placement, the synchronisation registry and the current viewer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <platform/object/QOBCallJournal.h>
#include <platform/toolkit/QOBVidModelWidget.h>
#include <platform/viewer/QOBRulerDecoratedEditorVizuServices.h>
#include <platform/viewer/QOBVidLay2DSyncToViewpointConstraints.h>
#include <platform/viewer/QOBVizViewer.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "forgotten_support.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Non-finite values in both precisions: the float pair goes into anchors and connection points,
// the double pair into camera, zoom, orbit, pan and projection arguments.
constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();
constexpr float kInff = std::numeric_limits<float>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// Pixels per model unit at depth 1 for the default 800 x 600 viewport and 45 degree field.
const double kFocal = 300.0 / std::tan(22.5 * std::numbers::pi / 180.0);

// Sets only the anchor. The connection point stays unset, which is a different state from a
// connection point of (0, 0): the journal test expects "connection none" here.
QOBVidLay2DSyncToViewpointConstraints Anchored(float x, float y, float z) {
  QOBVidLay2DSyncToViewpointConstraints c;
  c.SetAnchorPoint(QOBMathPointf(x, y, z));
  return c;
}
// Builds on the overload above, so the anchor is set the same way and the connection point is
// added in screen pixels, with y running down.
QOBVidLay2DSyncToViewpointConstraints Anchored(float x, float y, float z, float cx, float cy) {
  QOBVidLay2DSyncToViewpointConstraints c = Anchored(x, y, z);
  c.SetConnectionPoint(QOBMathPoint2Df(cx, cy));
  return c;
}

// Gives each test a fresh default viewer and widgets that live until the test ends. Tests that
// need an earlier death create the object with new and delete it themselves.
class ViewerTest : public ::testing::Test {
 protected:
  // The journal and the current viewer are static state that outlives a test. Resetting them here
  // also covers a test that an ASSERT ended early, since TearDown still runs then.
  void TearDown() override {
    QOBCallJournal::Stop();
    QOBRulerDecoratedEditorVizuServices::SetCurrentViewer(nullptr);
  }
  // The fixture owns the widget. The returned pointer stays valid when the vector grows, because
  // only the unique_ptr moves and not the widget. Names need not be unique.
  QOBVidModelWidget* Widget(const char* name, float width = 40, float height = 20) {
    _widgets.push_back(std::make_unique<QOBVidModelWidget>(nullptr, name));
    _widgets.back()->SetDimension(QOBMathPoint2Df(width, height));
    return _widgets.back().get();
  }
  // Reads the registry by index from 0 to the count, so a comparison with its result checks the
  // order as well as the membership.
  static std::vector<QOBVidModelWidget*> Order(const QOBVizViewer& v) {
    std::vector<QOBVidModelWidget*> out;
    for (int i = 0; i < v.GetSyncCount(); ++i) out.push_back(v.GetSyncWidget(i));
    return out;
  }
  QOBVizViewer viewer;  // 800 x 600, eye (0, 0, 1000), target the origin

 private:
  // Must stay declared after the viewer: members are destroyed in reverse order, so the widgets go
  // first, while the viewer they are registered with still exists.
  std::vector<std::unique_ptr<QOBVidModelWidget>> _widgets;
};

// --- registry ------------------------------------------------------------------------------

TEST_F(ViewerTest, OddRemovalsAreToleratedAndTouchNothing) {
  QOBVidModelWidget* kept = Widget("Kept");
  QOBVidModelWidget* never = Widget("Never");
  QOBVizViewer other;
  ASSERT_EQ(QOBVidAddWidgetSyncWithViewpoint(kept, Anchored(0, 0, 0), &viewer), S_OK);
  const QOBVidLay2DSyncToViewpointConstraints none;
  struct Case {
    const char* name;
    QOBVidModelWidget* widget;
    QOBVizViewer* viewer;
    QOBVidLay2DSyncToViewpointConstraints constraints;
    HRESULT result;
    // Whether "Kept" is still registered once the case has run. The loop derives the expected
    // count and the expected GetSyncViewer result from it as well.
    bool keptAfter;
  };
  // The cases run in order on one registry. The first five must leave the entry in place. "default
  // constraints" then removes it although it was added with an anchor, so removal does not compare
  // constraints, and "twice" depends on that removal having happened.
  const Case cases[] = {
      {"null viewer", kept, nullptr, Anchored(0, 0, 0), S_FALSE, true},
      {"null widget", nullptr, &viewer, Anchored(0, 0, 0), S_FALSE, true},
      {"both null", nullptr, nullptr, none, S_FALSE, true},
      {"never added", never, &viewer, Anchored(0, 0, 0), S_FALSE, true},
      {"other viewer", kept, &other, Anchored(0, 0, 0), S_FALSE, true},
      {"default constraints", kept, &viewer, none, S_OK, false},
      {"twice", kept, &viewer, Anchored(0, 0, 0), S_FALSE, false},
  };
  // Each case checks both directions of the link, from viewer to widget and from widget to viewer,
  // because a removal has to end both together.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(QOBVidRemoveWidgetSyncWithViewpoint(c.widget, c.constraints, c.viewer), c.result);
    EXPECT_EQ(viewer.IsSynchronised(kept), c.keptAfter);
    EXPECT_EQ(viewer.GetSyncCount(), c.keptAfter ? 1 : 0);
    EXPECT_EQ(QOBVizViewer::GetSyncViewer(kept), c.keptAfter ? &viewer : nullptr);
    EXPECT_EQ(other.GetSyncCount(), 0);
  }
}

// A null makes an add fail with E_FAIL, whereas a removal with a null only reports S_FALSE.
TEST_F(ViewerTest, AddRefusesNullsAndKeepsAWidgetOncePerViewer) {
  QOBVidModelWidget* w = Widget("W");
  EXPECT_EQ(QOBVidAddWidgetSyncWithViewpoint(nullptr, Anchored(0, 0, 0), &viewer), E_FAIL);
  EXPECT_EQ(QOBVidAddWidgetSyncWithViewpoint(w, Anchored(0, 0, 0), nullptr), E_FAIL);
  EXPECT_EQ(viewer.GetSyncCount(), 0);

  EXPECT_EQ(QOBVidAddWidgetSyncWithViewpoint(w, Anchored(1, 2, 3), &viewer), S_OK);
  // S_FALSE here still has an effect: the widget stays registered once, but the new constraints
  // replace the old ones, as the reads below show.
  EXPECT_EQ(QOBVidAddWidgetSyncWithViewpoint(w, Anchored(4, 5, 6, 7, 8), &viewer), S_FALSE);
  EXPECT_EQ(viewer.GetSyncCount(), 1);
  EXPECT_EQ(QOBVizViewer::GetSyncViewer(w), &viewer);

  QOBVidLay2DSyncToViewpointConstraints c;
  ASSERT_EQ(viewer.GetSyncConstraints(w, c), S_OK);  // the second call's constraints
  EXPECT_EQ(c.GetAnchorPoint().x, 4.0f);
  EXPECT_TRUE(c.HasConnectionPoint());
  EXPECT_EQ(c.GetConnectionPoint().y, 8.0f);
  // A widget that is not registered and a null widget give the same failure, so callers need no
  // null check of their own before asking.
  EXPECT_EQ(viewer.GetSyncConstraints(Widget("Stranger"), c), E_FAIL);
  EXPECT_EQ(viewer.GetSyncConstraints(nullptr, c), E_FAIL);
  EXPECT_EQ(viewer.GetPlacement(nullptr).status, QOBVizNotSynchronised);
  EXPECT_FALSE(viewer.IsSynchronised(nullptr));
}

// Removes from the start, middle and end of the registry, with reads between the removals, so that
// a lookup left pointing at an old position would show up as a wrong order or a wrong widget.
TEST_F(ViewerTest, RemovalsKeepTheAddOrderAndTheLookupsRight) {
  std::vector<QOBVidModelWidget*> all;
  for (int i = 0; i < 10; ++i) {
    // The widths run from 1 to 10 and so identify the widget: a lookup that landed on a
    // neighbour's entry would return a rectangle of the wrong width below.
    all.push_back(Widget(("W" + std::to_string(i)).c_str(), static_cast<float>(i + 1), 1));
    ASSERT_EQ(QOBVidAddWidgetSyncWithViewpoint(all.back(), Anchored(0, 0, 0), &viewer), S_OK);
  }
  const QOBVidLay2DSyncToViewpointConstraints none;
  std::vector<QOBVidModelWidget*> expected;
  for (int i = 0; i < 10; ++i) {
    // Takes out 0, 3, 6 and 9, which leaves 1, 2, 4, 5, 7, 8 in their original order.
    if (i % 3 == 0) {
      EXPECT_EQ(QOBVidRemoveWidgetSyncWithViewpoint(all[i], none, &viewer), S_OK);
    } else {
      expected.push_back(all[i]);
    }
  }
  // Interleave reads, an addition again and more removals.
  EXPECT_EQ(Order(viewer), expected);
  ASSERT_EQ(QOBVidAddWidgetSyncWithViewpoint(all[0], Anchored(0, 0, 0), &viewer), S_OK);
  // A widget that was removed and added again goes to the end and does not get its old place back.
  expected.push_back(all[0]);
  // The registry goes from 1, 2, 4, 5, 7, 8, 0 to 7, 8, 0.
  for (int i : {1, 2, 4, 5}) {
    EXPECT_EQ(QOBVidRemoveWidgetSyncWithViewpoint(all[i], none, &viewer), S_OK);
    expected.erase(std::find(expected.begin(), expected.end(), all[i]));
  }
  EXPECT_EQ(Order(viewer), expected);
  // The valid indices are 0 to count - 1. The first index past the end and a negative one both
  // give null.
  EXPECT_EQ(viewer.GetSyncWidget(viewer.GetSyncCount()), nullptr);
  EXPECT_EQ(viewer.GetSyncWidget(-1), nullptr);
  // Every live entry still finds its own constraints and placement.
  for (QOBVidModelWidget* w : all) {
    const bool live = std::find(expected.begin(), expected.end(), w) != expected.end();
    EXPECT_EQ(viewer.IsSynchronised(w), live);
    const QOBVizPlacement p = viewer.GetPlacement(w);
    EXPECT_EQ(p.status, live ? QOBVizPlaced : QOBVizNotSynchronised);
    if (live) {
      EXPECT_EQ(p.rect.width, w->GetLayoutSize().x);
    }
  }
}

// A widget is kept by one viewer at most: adding it to another moves it, in either order.
TEST_F(ViewerTest, AddingToAnotherViewerEndsTheFirstSynchronisation) {
  QOBVizViewer second;
  QOBVidModelWidget* stays = Widget("Stays");
  QOBVidModelWidget* moves = Widget("Moves");
  QOBVidAddWidgetSyncWithViewpoint(stays, Anchored(0, 0, 0), &viewer);
  // The first pass is a plain add, as the widget is in no viewer yet. The next two move it there
  // and back. A move returns S_OK, unlike a repeated add to the same viewer, which returns
  // S_FALSE.
  for (QOBVizViewer* to : {&second, &viewer, &second}) {
    QOBVizViewer* from = to == &second ? &viewer : &second;
    EXPECT_EQ(QOBVidAddWidgetSyncWithViewpoint(moves, Anchored(1, 0, 0), to), S_OK);
    EXPECT_TRUE(to->IsSynchronised(moves));
    EXPECT_FALSE(from->IsSynchronised(moves));
    EXPECT_EQ(from->GetPlacement(moves).status, QOBVizNotSynchronised);
    EXPECT_EQ(QOBVizViewer::GetSyncViewer(moves), to);
    // A move must take only the moved widget out of the old viewer, so the one beside it is
    // checked on every pass.
    EXPECT_TRUE(viewer.IsSynchronised(stays));
  }
  // One removal from the viewer that keeps it ends every synchronisation.
  EXPECT_EQ(QOBVidRemoveWidgetSyncWithViewpoint(moves, {}, &second), S_OK);
  EXPECT_EQ(QOBVizViewer::GetSyncViewer(moves), nullptr);
  EXPECT_FALSE(viewer.IsSynchronised(moves));
}

TEST_F(ViewerTest, DestroyedWidgetIsDroppedFromItsViewer) {
  QOBVidModelWidget* before = Widget("Before");
  QOBVidModelWidget* after = Widget("After");
  // Created with new so that it can die in mid-test. It is registered between the other two, so
  // the check covers closing the gap as well as dropping the entry.
  auto* doomed = new QOBVidModelWidget(nullptr, "Doomed");
  for (QOBVidModelWidget* w : {before, doomed, after})
    QOBVidAddWidgetSyncWithViewpoint(w, Anchored(0, 0, 0), &viewer);
  // There is no removal call before this: destroying the widget must itself end the
  // synchronisation, or the viewer would keep a dangling pointer.
  delete doomed;
  EXPECT_THAT(Order(viewer), ElementsAre(before, after));
}

TEST_F(ViewerTest, DestroyedViewerIsForgottenByItsWidgets) {
  // Held for the whole test, because both viewers deleted below still have a widget registered
  // when they go.
  const ViewerEndsFirstOnPurpose quiet;
  QOBVidModelWidget* w = Widget("W");
  QOBVidModelWidget* elsewhere = Widget("Elsewhere");
  auto* first = new QOBVizViewer;
  QOBVidAddWidgetSyncWithViewpoint(w, Anchored(0, 0, 0), first);
  QOBVidAddWidgetSyncWithViewpoint(elsewhere, Anchored(0, 0, 0), &viewer);
  delete first;
  // The widget outlives its viewer here, so its link back has to be cleared. The widget registered
  // with the other viewer must keep its link.
  EXPECT_EQ(QOBVizViewer::GetSyncViewer(w), nullptr);
  EXPECT_EQ(QOBVizViewer::GetSyncViewer(elsewhere), &viewer);
  auto* lone = new QOBVidModelWidget(nullptr, "Lone");
  auto* last = new QOBVizViewer;
  QOBVidAddWidgetSyncWithViewpoint(lone, Anchored(0, 0, 0), last);
  delete last;
  EXPECT_EQ(QOBVizViewer::GetSyncViewer(lone), nullptr);
  delete lone;  // has no viewer left to tell
}

TEST_F(ViewerTest, CurrentViewerServiceFollowsSetsAndDestruction) {
  EXPECT_EQ(QOBRulerDecoratedEditorVizuServices::GetVizViewer(), nullptr);
  auto* current = new QOBVizViewer;
  // Is never made current. Deleting it must leave the current viewer alone, which shows that a
  // dying viewer clears the service only when it is the current one.
  auto* bystander = new QOBVizViewer;
  QOBRulerDecoratedEditorVizuServices::SetCurrentViewer(current);
  // Started after SetCurrentViewer, so the GetVizViewer call on the next line is the only service
  // call made while recording.
  QOBCallJournal::Start();
  EXPECT_EQ(QOBRulerDecoratedEditorVizuServices::GetVizViewer(), current);
  EXPECT_THAT(QOBCallJournal::EntriesStartingWith("QOBRulerDecoratedEditorVizuServices"),
              ElementsAre("QOBRulerDecoratedEditorVizuServices::GetVizViewer"));
  QOBCallJournal::Stop();
  delete bystander;
  EXPECT_EQ(QOBRulerDecoratedEditorVizuServices::GetVizViewer(), current);
  // The service does not own the viewer. It has to drop its pointer when the current viewer is
  // destroyed, so that later callers get null.
  delete current;
  EXPECT_EQ(QOBRulerDecoratedEditorVizuServices::GetVizViewer(), nullptr);
  QOBRulerDecoratedEditorVizuServices::SetCurrentViewer(&viewer);
  QOBRulerDecoratedEditorVizuServices::SetCurrentViewer(nullptr);
  EXPECT_EQ(QOBRulerDecoratedEditorVizuServices::GetVizViewer(), nullptr);
}

TEST_F(ViewerTest, SynchronisationCallsAreJournalled) {
  QOBVidModelWidget* w = Widget("Frame");
  struct Case {
    std::function<void()> call;
    const char* entry;
  };
  // Calls that fail, with a null widget or a null viewer, are expected in the journal too. Numbers
  // appear in short form, so 0.1f reads as 0.1. The third and fourth cases give the anchor and the
  // connection separately and together, since each is reported on its own.
  const std::vector<Case> cases = {
      {[&] { QOBVidAddWidgetSyncWithViewpoint(w, {}, &viewer); },
       "QOBVidAddWidgetSyncWithViewpoint Frame anchor none connection none"},
      {[&] { QOBVidAddWidgetSyncWithViewpoint(w, Anchored(1.5f, -2.25f, 0.1f), &viewer); },
       "QOBVidAddWidgetSyncWithViewpoint Frame anchor 1.5 -2.25 0.1 connection none"},
      {[&] { QOBVidAddWidgetSyncWithViewpoint(w, Anchored(0, 0, 0, 3, -4.5f), nullptr); },
       "QOBVidAddWidgetSyncWithViewpoint Frame anchor 0 0 0 connection 3 -4.5"},
      {[&] {
         QOBVidLay2DSyncToViewpointConstraints c;
         c.SetConnectionPoint(QOBMathPoint2Df(1, 2));
         QOBVidAddWidgetSyncWithViewpoint(nullptr, c, &viewer);
       },
       "QOBVidAddWidgetSyncWithViewpoint (null) anchor none connection 1 2"},
      {[&] { QOBVidRemoveWidgetSyncWithViewpoint(w, {}, &viewer); },
       "QOBVidRemoveWidgetSyncWithViewpoint Frame viewer"},
      {[&] { QOBVidRemoveWidgetSyncWithViewpoint(w, {}, nullptr); },
       "QOBVidRemoveWidgetSyncWithViewpoint Frame null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    // Restarting must give an empty journal, because the check below accepts exactly one entry and
    // several cases call the same function.
    QOBCallJournal::Start();
    c.call();
    const std::string entry = c.entry;
    // Filters by the function name, the part of the entry before its first space, and not by the
    // full text. A second or differently worded entry for the same function therefore fails the
    // case instead of being filtered out.
    EXPECT_THAT(QOBCallJournal::EntriesStartingWith(entry.substr(0, entry.find(' '))),
                ElementsAre(entry));
  }
}

// --- placement -----------------------------------------------------------------------------

struct PlacementCase {
  // Becomes part of the generated test's name, so it must be unique and may hold only letters,
  // digits and underscores.
  const char* name;
  QOBVidLay2DSyncToViewpointConstraints constraints;
  QOBVizPlacementStatus status;
  QOBVidRect rect;  // when placed
};

// Adds the parameter to the plain fixture, so that the TEST_F tests can go on using ViewerTest
// without one.
class PlacementTest : public ViewerTest, public ::testing::WithParamInterface<PlacementCase> {};

// Registration succeeds for every case, even with a NaN or missing anchor. An anchor that cannot
// be placed shows only in the placement status.
TEST_P(PlacementTest, AnchorsArePlacedOrGiveTheirReason) {
  const PlacementCase& c = GetParam();
  QOBVidModelWidget* w = Widget("W", 40, 20);
  ASSERT_EQ(QOBVidAddWidgetSyncWithViewpoint(w, c.constraints, &viewer), S_OK);
  const QOBVizPlacement p = viewer.GetPlacement(w);
  EXPECT_EQ(p.status, c.status);
  if (c.status == QOBVizPlaced) {
    EXPECT_NEAR(p.rect.x, c.rect.x, 1e-3);
    EXPECT_NEAR(p.rect.y, c.rect.y, 1e-3);
    EXPECT_EQ(p.rect.width, c.rect.width);
    EXPECT_EQ(p.rect.height, c.rect.height);
  }
  // Moving the camera places it again with the same outcome when the anchor is still ahead.
  ASSERT_EQ(viewer.Zoom(1.0), S_OK);
  // Zooming by 1.0 keeps the distance to the target, so even the failed cases must give the same
  // reason again.
  EXPECT_EQ(viewer.GetPlacement(w).status, c.status);
}

// About 724.26 * 100 / 1000 = 72.43 pixels, for an anchor at depth 1000. It must stay below
// kFocal, since variables in one file are initialised from top to bottom.
const float kRight = static_cast<float>(kFocal * 100.0 / 1000.0);  // pixels for x = 100

// The eye is at z = 1000 looking towards the origin, so depth is 1000 - z. An anchor at z = 500
// has depth 500 and lands twice as far out, 144.85 pixels instead of 72.43. At z = 1000 the depth
// is 0, which counts as behind. The huge anchor has x / depth near 1 and so lies about 724 pixels
// from the centre, past the 400 to the edge, although 3e38 * 724 would overflow a float.
// Non-finite input is reported as such, even where its sign would put it ahead or outside.
INSTANTIATE_TEST_SUITE_P(
    Anchors, PlacementTest,
    ::testing::Values(
        PlacementCase{
            "StraightAheadAtTheCentre", Anchored(0, 0, 0), QOBVizPlaced, {400, 300, 40, 20}},
        PlacementCase{"ConnectionOffsetMovesTheRect",
                      Anchored(0, 0, 0, 10, -5),
                      QOBVizPlaced,
                      {410, 295, 40, 20}},
        PlacementCase{"RightAndUp",
                      Anchored(100, 100, 0),
                      QOBVizPlaced,
                      {400 + kRight, 300 - kRight, 40, 20}},
        PlacementCase{"NearerIsFurtherOut",
                      Anchored(100, 0, 500),
                      QOBVizPlaced,
                      {400 + 2 * kRight, 300, 40, 20}},
        PlacementCase{"BehindTheEye", Anchored(0, 0, 2000), QOBVizBehindCamera, {}},
        PlacementCase{"OnTheEyePlane", Anchored(50, 0, 1000), QOBVizBehindCamera, {}},
        PlacementCase{"OffToTheRight", Anchored(10000, 0, 0), QOBVizOffViewport, {}},
        PlacementCase{"OffAbove", Anchored(0, 5000, 0), QOBVizOffViewport, {}},
        PlacementCase{"HugeButFinite", Anchored(3e38f, 3e38f, -3e38f), QOBVizOffViewport, {}},
        PlacementCase{"NaNAnchor", Anchored(kNaNf, 0, 0), QOBVizNotFinite, {}},
        PlacementCase{"InfiniteAnchor", Anchored(0, kInff, 0), QOBVizNotFinite, {}},
        PlacementCase{"MinusInfiniteAnchor", Anchored(0, 0, -kInff), QOBVizNotFinite, {}},
        PlacementCase{"NaNConnection", Anchored(0, 0, 0, kNaNf, 0), QOBVizNotFinite, {}},
        PlacementCase{"NoAnchor", QOBVidLay2DSyncToViewpointConstraints(), QOBVizNoAnchor, {}}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(ViewerTest, AnchorsJustInsideTheViewportAndItsBandArePlacedAndJustOutsideAreNot) {
  // At depth 1000 one pixel is 1000 / kFocal units; the left edge is 400 pixels left.
  const double unit = 1000.0 / kFocal;
  struct Case {
    double x, y;  // pixels from the centre, before the band
    QOBVizPlacementStatus status;
  };
  // Each pair lies 0.1 percent either side of an edge, 399.6 and 400.4 pixels for the width, which
  // leaves room for the rounding of the float anchors. Model y points up, so the positive y case
  // tests the top edge and the negative one the bottom.
  const Case cases[] = {
      {-400 * 0.999, 0, QOBVizPlaced}, {-400 * 1.001, 0, QOBVizOffViewport},
      {400 * 0.999, 0, QOBVizPlaced},  {400 * 1.001, 0, QOBVizOffViewport},
      {0, 300 * 0.999, QOBVizPlaced},  {0, -300 * 1.001, QOBVizOffViewport},
  };
  QOBVidModelWidget* w = Widget("Edge");
  EXPECT_EQ(viewer.GetPlacementBand(), 0.0f);
  // A negative or NaN band is refused. The loop starts with band 0, so it also runs at the default
  // value.
  EXPECT_EQ(viewer.SetPlacementBand(-1), E_FAIL);
  EXPECT_EQ(viewer.SetPlacementBand(std::numeric_limits<float>::quiet_NaN()), E_FAIL);
  // The band widens the accepted area on every side. With 100, the horizontal limit moves from 400
  // to 500 pixels from the centre, so the cases become 499.5, placed, and 500.5, off the viewport.
  for (const float band : {0.0f, 100.0f, 250.0f}) {
    viewer.SetPlacementBand(band);
    EXPECT_EQ(viewer.GetPlacementBand(), band);
    for (const Case& c : cases) {
      // The same case with the edge moved out by the band.
      const double x = c.x * (c.x != 0 ? (400 + band) / 400 : 1.0);
      const double y = c.y * (c.y != 0 ? (300 + band) / 300 : 1.0);
      SCOPED_TRACE(std::to_string(band) + ": " + std::to_string(x) + ", " + std::to_string(y));
      // Adding the same widget again replaces its anchor, so one widget serves every case. The
      // result is not compared, as it is S_OK the first time and S_FALSE after that.
      QOBVidAddWidgetSyncWithViewpoint(
          w, Anchored(static_cast<float>(x * unit), static_cast<float>(y * unit), 0), &viewer);
      EXPECT_EQ(viewer.GetPlacement(w).status, c.status);
    }
  }
}

TEST_F(ViewerTest, ProjectIsPureAndLeavesTheOutputAloneWhenItFails) {
  QOBVidModelWidget* w = Widget("W");
  QOBVidAddWidgetSyncWithViewpoint(w, Anchored(0, 0, 0), &viewer);
  // Values that no projection here yields, so an output left unwritten can be told from a written
  // one.
  QOBMathPoint2Df out(-7, -8);
  EXPECT_TRUE(viewer.Project(QOBMathPoint(100, 0, 0), out));
  EXPECT_NEAR(out.x, 400 + kRight, 1e-3);
  EXPECT_NEAR(out.y, 300, 1e-3);
  EXPECT_TRUE(viewer.Project(QOBMathPointf(0, -100, 0), out));
  EXPECT_NEAR(out.y, 300 + kRight, 1e-3);  // y down
  // The last point is in front of the eye, at a depth of only 0.001, but 1e308 * 724 is already
  // beyond the range of a double. The result has to be checked for overflow as well as the input.
  for (const QOBMathPoint& bad : {QOBMathPoint(kNaN, 0, 0), QOBMathPoint(0, kInf, 0),
                                  QOBMathPoint(0, 0, 1500), QOBMathPoint(1e308, 0, 999.999)}) {
    QOBMathPoint2Df untouched(-7, -8);
    EXPECT_FALSE(viewer.Project(bad, untouched));
    EXPECT_EQ(untouched.x, -7.0f);
    EXPECT_EQ(untouched.y, -8.0f);
  }
  // The projections above, failed ones included, must not have disturbed the placement of a
  // registered widget.
  EXPECT_EQ(viewer.GetPlacement(w).status, QOBVizPlaced);
  EXPECT_EQ(viewer.GetPlacement(w).rect.x, 400.0f);
}

TEST_F(ViewerTest, EveryCameraChangePlacesTheWidgetsAgain) {
  QOBVidModelWidget* w = Widget("W");
  QOBVidAddWidgetSyncWithViewpoint(w, Anchored(100, 0, 0), &viewer);
  struct Case {
    const char* name;
    std::function<HRESULT()> change;
    float x, y;
  };
  // The cases build on each other, so their order matters. Zoom(2.0) brings the eye to 500 and
  // doubles the offset to 144.85 pixels, and Zoom(0.5) undoes it. Pan(50, 0) gives 350 + 72.43,
  // and Pan(-50, 20) takes x back while moving y to 280. Halving the viewport halves the focal
  // length too, so the offset becomes 36.2 pixels from the new centre at 200.
  const std::vector<Case> cases = {
      {"zoom halves the distance", [&] { return viewer.Zoom(2.0); }, 400 + 2 * kRight, 300},
      {"zoom back", [&] { return viewer.Zoom(0.5); }, 400 + kRight, 300},
      {"pan right moves the scene left", [&] { return viewer.Pan(50, 0); }, 350 + kRight, 300},
      {"pan down moves the scene up", [&] { return viewer.Pan(-50, 20); }, 400 + kRight, 280},
      {"pan back", [&] { return viewer.Pan(0, -20); }, 400 + kRight, 300},
      {"smaller viewport", [&] { return viewer.SetViewportSize(400, 300); }, 200 + kRight / 2, 150},
      {"viewport back", [&] { return viewer.SetViewportSize(800, 600); }, 400 + kRight, 300},
      {"orbit puts the anchor on the view line", [&] { return viewer.Orbit(90, 0); }, 400, 300},
      {"camera from below",
       [&] {
         // Up is z here because the view runs along y, and an up parallel to the view is refused.
         // The anchor is the target itself, so it lands in the centre whatever the field of view.
         return viewer.SetCamera(QOBMathPoint(100, -1000, 0), QOBMathPoint(100, 0, 0),
                                 QOBMathPoint(0, 0, 1), 90.0);
       },
       400, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.change(), S_OK);
    const QOBVizPlacement p = viewer.GetPlacement(w);
    ASSERT_EQ(p.status, QOBVizPlaced);
    EXPECT_NEAR(p.anchorOnScreen.x, c.x, 1e-2);
    EXPECT_NEAR(p.anchorOnScreen.y, c.y, 1e-2);
  }
  // The eye moves past the anchor: it ends behind.
  ASSERT_EQ(viewer.SetCamera(QOBMathPoint(100, 10, 0), QOBMathPoint(100, 20, 0),
                             QOBMathPoint(0, 0, 1), 45.0),
            S_OK);
  // The eye is at y = 10 looking towards +y, and the anchor at y = 0 is 10 units behind it.
  EXPECT_EQ(viewer.GetPlacement(w).status, QOBVizBehindCamera);
}

TEST_F(ViewerTest, OrbitTurnsAboutUpAndPitchStopsShortOfThePoles) {
  struct Case {
    double yaw, pitch;
    QOBMathPoint eye;
  };
  // Pitch is held 1 degree short of the pole. At 89 degrees the eye is at height 1000 * sin 89 =
  // 1000 * cos 1, about 999.85, and at a horizontal distance of 1000 * sin 1, about 17.45.
  const double c1 = 1000 * std::cos(1.0 * std::numbers::pi / 180.0);
  const double s1 = 1000 * std::sin(1.0 * std::numbers::pi / 180.0);
  // Angles are in degrees and the distance to the target stays 1000. Pitch 30 gives y = 500 and z
  // = 866.03. Yaw 90 with pitch 45 gives x = y = 707.11. A pitch of 200 is clamped and does not go
  // over the top.
  const Case cases[] = {
      {90, 0, {1000, 0, 0}},
      {-90, 0, {-1000, 0, 0}},
      {180, 0, {0, 0, -1000}},
      {0, 30, {0, 500, 1000 * std::sqrt(3.0) / 2}},
      {0, -30, {0, -500, 1000 * std::sqrt(3.0) / 2}},
      {0, 200, {0, c1, s1}},
      {0, -200, {0, -c1, s1}},
      {90, 45, {1000 / std::sqrt(2.0), 1000 / std::sqrt(2.0), 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.yaw) + " " + std::to_string(c.pitch));
    // A new viewer for each case, since orbits add up from the current camera.
    QOBVizViewer v;
    ASSERT_EQ(v.Orbit(c.yaw, c.pitch), S_OK);
    EXPECT_NEAR(v.GetEye().x, c.eye.x, 1e-6);
    EXPECT_NEAR(v.GetEye().y, c.eye.y, 1e-6);
    EXPECT_NEAR(v.GetEye().z, c.eye.z, 1e-6);
    EXPECT_EQ(v.GetTarget().x, 0.0);
    // An orbit turns about the target, so the origin must still project to the centre of the
    // viewport.
    QOBMathPoint2Df centre;
    ASSERT_TRUE(v.Project(QOBMathPoint(0, 0, 0), centre));
    EXPECT_NEAR(centre.x, 400, 1e-3);
    EXPECT_NEAR(centre.y, 300, 1e-3);
  }
  // After a quarter turn the camera looks along -x: +z is on its left.
  QOBMathPoint2Df out;
  ASSERT_EQ(viewer.Orbit(90, 0), S_OK);
  ASSERT_TRUE(viewer.Project(QOBMathPoint(0, 0, 100), out));
  EXPECT_NEAR(out.x, 400 - kRight, 1e-3);
  // Pitching again at the pole moves nothing further.
  ASSERT_EQ(viewer.Orbit(0, 200), S_OK);
  const QOBMathPoint top = viewer.GetEye();
  ASSERT_EQ(viewer.Orbit(0, 5), S_OK);
  // The camera already stands at the limit, so 5 degrees more must not move it.
  EXPECT_NEAR(viewer.GetEye().y, top.y, 1e-9);
}

TEST_F(ViewerTest, BadCameraValuesAreRefusedAndChangeNothing) {
  const QOBMathPoint eye(0, 0, 1000), target, up(0, 1, 0);
  struct Case {
    const char* name;
    std::function<HRESULT(QOBVizViewer&)> change;
  };
  // Each case has one fault. An up parallel to the view, in either direction, or of zero length
  // gives no sideways axis. A field of view must lie strictly between 0 and 180, because the focal
  // length divides by the tangent of half of it.
  const std::vector<Case> cases = {
      {"NaN eye",
       [&](QOBVizViewer& v) {
         return v.SetCamera({kNaN, 0, 0}, target, up, 45);
       }},
      {"infinite target",
       [&](QOBVizViewer& v) {
         return v.SetCamera(eye, {0, kInf, 0}, up, 45);
       }},
      {"NaN up",
       [&](QOBVizViewer& v) {
         return v.SetCamera(eye, target, {0, kNaN, 0}, 45);
       }},
      {"eye on target", [&](QOBVizViewer& v) { return v.SetCamera(eye, eye, up, 45); }},
      {"up along the view",
       [&](QOBVizViewer& v) {
         return v.SetCamera(eye, target, {0, 0, 5}, 45);
       }},
      {"up against the view",
       [&](QOBVizViewer& v) {
         return v.SetCamera(eye, target, {0, 0, -1}, 45);
       }},
      {"zero up",
       [&](QOBVizViewer& v) {
         return v.SetCamera(eye, target, {0, 0, 0}, 45);
       }},
      {"fov 0", [&](QOBVizViewer& v) { return v.SetCamera(eye, target, up, 0); }},
      {"fov 180", [&](QOBVizViewer& v) { return v.SetCamera(eye, target, up, 180); }},
      {"negative fov", [&](QOBVizViewer& v) { return v.SetCamera(eye, target, up, -10); }},
      {"NaN fov", [&](QOBVizViewer& v) { return v.SetCamera(eye, target, up, kNaN); }},
      {"distance overflows",
       [&](QOBVizViewer& v) {
         // Each coordinate is finite by itself, but their difference of 2e308 exceeds the range of
         // a double, so checking the inputs one by one would not catch this.
         return v.SetCamera({-1e308, 0, 0}, {1e308, 0, 0}, up, 45);
       }},
      {"zoom 0", [](QOBVizViewer& v) { return v.Zoom(0); }},
      {"negative zoom", [](QOBVizViewer& v) { return v.Zoom(-2); }},
      {"NaN zoom", [](QOBVizViewer& v) { return v.Zoom(kNaN); }},
      {"infinite zoom", [](QOBVizViewer& v) { return v.Zoom(kInf); }},
      {"NaN yaw", [](QOBVizViewer& v) { return v.Orbit(kNaN, 0); }},
      {"infinite pitch", [](QOBVizViewer& v) { return v.Orbit(0, -kInf); }},
      {"infinite pan", [](QOBVizViewer& v) { return v.Pan(kInf, 0); }},
      {"NaN pan", [](QOBVizViewer& v) { return v.Pan(0, kNaN); }},
      {"zero width", [](QOBVizViewer& v) { return v.SetViewportSize(0, 10); }},
      {"negative height", [](QOBVizViewer& v) { return v.SetViewportSize(10, -1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QOBVizViewer v;
    QOBVidModelWidget* w = Widget("W");
    QOBVidAddWidgetSyncWithViewpoint(w, Anchored(100, 0, 0), &v);
    // A refused call must change nothing, not even the part of it that was valid:
    // SetViewportSize(10, -1) has a good width, yet the width must still read 800.
    EXPECT_EQ(c.change(v), E_FAIL);
    EXPECT_EQ(v.GetEye().z, 1000.0);
    EXPECT_EQ(v.GetEye().x, 0.0);
    EXPECT_EQ(v.GetTarget().z, 0.0);
    EXPECT_EQ(v.GetUp().y, 1.0);
    EXPECT_EQ(v.GetFieldOfView(), 45.0);
    EXPECT_EQ(v.GetViewportWidth(), 800);
    EXPECT_EQ(v.GetViewportHeight(), 600);
    // Checks the placement as well as the stored camera values, so a projection updated before the
    // refusal would be noticed.
    EXPECT_NEAR(v.GetPlacement(w).anchorOnScreen.x, 400 + kRight, 1e-3);
    QOBVidRemoveWidgetSyncWithViewpoint(w, Anchored(100, 0, 0), &v);  // w outlives v
  }
}

TEST_F(ViewerTest, ViewportIsAtLeastOnePixel) {
  // The constructor raises a zero or negative size to 1, whereas SetViewportSize refuses it. The
  // centre of a viewport one pixel wide is at 0.5.
  QOBVizViewer tiny(0, -5);
  EXPECT_EQ(tiny.GetViewportWidth(), 1);
  EXPECT_EQ(tiny.GetViewportHeight(), 1);
  QOBMathPoint2Df out;
  ASSERT_TRUE(tiny.Project(QOBMathPoint(0, 0, 0), out));
  EXPECT_FLOAT_EQ(out.x, 0.5f);
}

/// A widget whose size query runs arbitrary code, as a derived widget might.
class Meddling : public QOBVidModelWidget {
 public:
  using QOBVidModelWidget::QOBVidModelWidget;
  // Runs inside the next size query and at most once. It has to be set again for another run.
  std::function<void()> onSize;
  QOBMathPoint2Df GetLayoutSize() const override {
    if (onSize) {
      // Runs a copy, because clearing onSize destroys the stored function. Clearing comes before
      // the call, so a size query made from inside the callback finds nothing to run and cannot
      // recurse.
      auto run = onSize;
      const_cast<Meddling*>(this)->onSize = nullptr;  // once
      run();
    }
    return QOBVidModelWidget::GetLayoutSize();
  }
};

TEST_F(ViewerTest, PlacementRunsNoWidgetCodeAndSizeQueriesMayChangeTheRegistry) {
  Meddling meddler(nullptr, "Meddler");
  QOBVidModelWidget* other = Widget("Other");
  meddler.SetDimension(QOBMathPoint2Df(30, 20));
  // Off the view line, so every camera change moves each projection.
  const auto anchor = Anchored(100, 50, 0);
  QOBVidAddWidgetSyncWithViewpoint(&meddler, anchor, &viewer);
  QOBVidAddWidgetSyncWithViewpoint(other, anchor, &viewer);
  bool ran = false;
  // Set only after both widgets are added, so nothing the adds might query can use up the single
  // run. The callback removes one entry and adds 40, which rules out keeping a reference or an
  // index into the registry across the size query.
  meddler.onSize = [&] {
    ran = true;
    const QOBVidLay2DSyncToViewpointConstraints none;
    QOBVidRemoveWidgetSyncWithViewpoint(other, none, &viewer);
    for (int i = 0; i < 40; ++i)  // enough to move the registry's storage
      QOBVidAddWidgetSyncWithViewpoint(Widget("Filler"), anchor, &viewer);
  };
  ASSERT_EQ(viewer.Orbit(10, 5), S_OK);
  ASSERT_EQ(viewer.Zoom(1.5), S_OK);
  EXPECT_FALSE(ran);  // camera changes only project anchors

  // Projected after the camera changes and before the placement is read, so it is the position the
  // placement must still report once the registry has changed underneath it.
  QOBMathPoint2Df expected;
  ASSERT_TRUE(viewer.Project(anchor.GetAnchorPoint(), expected));
  // Asks for the size and so triggers the callback in the middle of the placement.
  const QOBVizPlacement p = viewer.GetPlacement(&meddler);
  EXPECT_TRUE(ran);
  ASSERT_EQ(p.status, QOBVizPlaced);
  EXPECT_FLOAT_EQ(p.anchorOnScreen.x, expected.x);
  EXPECT_FLOAT_EQ(p.rect.width, 30.0f);
  EXPECT_FLOAT_EQ(p.rect.height, 20.0f);
  EXPECT_FALSE(viewer.IsSynchronised(other));
  // The meddler and the 40 fillers, with "Other" gone. The meddler was added first and so keeps
  // index 0.
  ASSERT_EQ(viewer.GetSyncCount(), 41);
  EXPECT_EQ(viewer.GetSyncWidget(0), &meddler);
  for (int i = 0; i < viewer.GetSyncCount(); ++i)
    EXPECT_EQ(viewer.GetPlacement(viewer.GetSyncWidget(i)).status, QOBVizPlaced) << i;
}

}  // namespace
