// Immersive frame: visibility, points, refresh and viewpoint synchronisation.
#include <HXNMrlSelectionUI/HXNMrl3DImmersiveFrame.h>
#include <gmock/gmock.h>
#include <platform/math/QOBTolerance.h>
#include <platform/viewer/QOBVidLay2DSyncToViewpointConstraints.h>

#include <cmath>
#include <limits>

#include "fixture.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Thin subclass that lets tests read the frame's static counter. It overrides nothing, so the
// behaviour under test is the library's own.
class Frame : public HXNMrl3DImmersiveFrame {
 public:
  explicit Frame(QOBCommand* father, const char* name = "Frame")
      : HXNMrl3DImmersiveFrame(father, name) {}
  static std::int32_t Counter() { return _counter; }
};

// Fixture with one hidden, unanchored frame. Tests change it through its setters and check three
// places: the frame's refreshed flags, the journal of synchronisation calls and the viewer's own
// record.
class FrameTest : public WorldTest {
 protected:
  Frame* frame = new Frame(&father);
  // Requests destruction without a null check, so each test must leave frame pointing at a frame
  // that has not been handed over yet.
  void TearDown() override {
    frame->RequestDelayedDestruction();
    WorldTest::TearDown();
  }
  // Additions and removals come back in one ordered list, so a full registration counts as two
  // entries: a removal followed by an addition.
  std::vector<std::string> SyncCalls() {
    return Calls({"QOBVidAddWidgetSyncWithViewpoint", "QOBVidRemoveWidgetSyncWithViewpoint"});
  }
};

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST_F(FrameTest, NewFrameIsHiddenUnanchoredAndCounted) {
  // The counter is static and never drops, so its absolute value depends on the tests that ran
  // before. Tests therefore compare it with a value read on the spot.
  const std::int32_t before = Frame::Counter();
  Frame* second = new Frame(&father, "Second");
  EXPECT_EQ(Frame::Counter(), before + 1);
  EXPECT_EQ(second->GetVisibleFlag(), 0);
  EXPECT_EQ(second->GetVisibility(), 0);
  EXPECT_EQ(second->IsRefreshed(), 0);
  // Distinct non-zero values, so that a getter which fails but still writes its output would be
  // noticed below.
  QOBMathPoint anchor(7, 8, 9);
  QOBMathPoint2Df connection(5, 6);
  EXPECT_EQ(second->GetAnchorPoint(anchor), E_FAIL);
  EXPECT_EQ(second->GetConnectionPoint(connection), E_FAIL);
  EXPECT_EQ(anchor.x, 7);  // untouched
  EXPECT_EQ(connection.y, 6);
  EXPECT_EQ(second->GetRowWeight(2), 1.0f);
  EXPECT_EQ(second->GetColumnWeight(1), 1.0f);
  second->RequestDelayedDestruction();
}

TEST_F(FrameTest, RefreshOnNewFrameChangesNothing) {
  QOBCallJournal::Start();
  frame->Refresh();
  EXPECT_EQ(frame->IsVisibilityRefreshed(), 0);
  EXPECT_EQ(frame->IsPositionRefreshed(), 0);
  // With visibility 0 and nothing to push, Refresh returns without touching the widget or asking
  // the services for the current viewer.
  EXPECT_THAT(Calls({"QOBVidWidget::SetVisibleFlag", "QOBRulerDecoratedEditorVizuServices"}),
              IsEmpty());
}

TEST_F(FrameTest, ShowingWithoutAnchorRegistersNothingButIsRefreshed) {
  QOBCallJournal::Start();
  EXPECT_EQ(frame->SetVisibility(yes, yes), S_OK);
  EXPECT_EQ(frame->GetVisibleFlag(), 1);
  EXPECT_EQ(frame->IsVisibilityRefreshed(), 1);
  // Without an anchor there is nothing to register, and the position then counts as up to date.
  // Otherwise IsRefreshed could not become 1 for such a frame.
  EXPECT_EQ(frame->IsPositionRefreshed(), 1);
  EXPECT_EQ(frame->IsRefreshed(), 1);
  EXPECT_THAT(SyncCalls(), IsEmpty());
  EXPECT_EQ(viewer->GetSyncCount(), 0);
}

TEST_F(FrameTest, AnchorRefreshRemovesThenAddsWithFloatAnchor) {
  frame->SetVisibility(yes, yes);
  QOBCallJournal::Start();
  frame->SetAnchorPoint(QOBMathPoint(1.5, -2.25, 0.1), no);
  // Storing a point clears the flag, and the synchronisation waits for the next Refresh because
  // the refresh byte was 0.
  EXPECT_EQ(frame->IsPositionRefreshed(), 0);
  frame->Refresh();
  // The removal is issued even though this frame was not registered before, so the same sequence
  // serves a first registration and a replacement.
  EXPECT_THAT(SyncCalls(),
              ElementsAre("QOBVidRemoveWidgetSyncWithViewpoint Frame viewer",
                          "QOBVidAddWidgetSyncWithViewpoint Frame anchor 1.5 -2.25 0.1 "
                          "connection none"));
  EXPECT_EQ(frame->IsRefreshed(), 1);
  QOBVidLay2DSyncToViewpointConstraints c;
  ASSERT_EQ(viewer->GetSyncConstraints(frame, c), S_OK);
  // The anchor is stored in double and narrowed for the constraints. The expected value needs the
  // f suffix, as 0.1f widened to double differs from 0.1.
  EXPECT_EQ(c.GetAnchorPoint().z, 0.1f);  // converted to float
  EXPECT_FALSE(c.HasConnectionPoint());
  // A second registration replaces the first.
  frame->SetAnchorPoint(QOBMathPoint(10, 0, 0), yes);
  EXPECT_EQ(viewer->GetSyncCount(), 1);
}

TEST_F(FrameTest, SameVisibilityIsUnchangedAndDoesNotRefresh) {
  QOBCallJournal::Start();
  // The refresh byte is 1, yet an unchanged visibility returns before any refresh takes place.
  EXPECT_EQ(frame->SetVisibility(no, yes), S_FALSE);
  EXPECT_THAT(Calls({"QOBVidWidget::", "QOBRulerDecoratedEditorVizuServices"}), IsEmpty());
}

// Stored point (after a first store) and a second point; the second is stored only when its
// distance is strictly above the threshold.
struct PointCase {
  const char* name;
  // A multiple of the threshold, not a distance: the test multiplies it by 0.5, so 1.25 becomes a
  // distance of 0.625 and is stored, while 1.0 becomes exactly 0.5 and is not.
  double dx;
  bool stores;
};
// Printed by name: GoogleTest's fallback prints the raw bytes, padding (never written) included.
void PrintTo(const PointCase& c, std::ostream* os) { *os << c.name; }
class FrameThresholdTest : public FrameTest, public ::testing::WithParamInterface<PointCase> {};

TEST_P(FrameThresholdTest, AnchorAndConnectionCompareWithTheThreshold) {
  const PointCase& c = GetParam();
  // A threshold that floats hold exactly, so "equal" means equal for both kinds of point.
  QOBTolerance::SetStandardDistanceThreshold(0.5);
  // The frame must be shown and anchored first, because a hidden or unanchored one makes no
  // synchronisation calls and the counts below would be 0 in every case.
  frame->SetVisibility(yes, yes);
  frame->SetAnchorPoint(QOBMathPoint(0, 0, 0), yes);
  frame->SetConnectionPoint(QOBMathPoint2Df(0, 0), yes);
  ASSERT_EQ(frame->IsPositionRefreshed(), 1);
  const double d = c.dx * 0.5;

  // A store clears position-refreshed and its refresh registers again; no store does neither.
  QOBCallJournal::Start();
  frame->SetAnchorPoint(QOBMathPoint(0, d, 0), no);
  EXPECT_EQ(frame->IsPositionRefreshed(), c.stores ? 0 : 1);
  frame->SetAnchorPoint(QOBMathPoint(0, d, 0), yes);  // within the threshold of itself
  // Asking for a refresh is not enough: a point that is not stored triggers none, so the change
  // made by the first call is still pending here.
  EXPECT_THAT(SyncCalls(), IsEmpty());
  frame->Refresh();
  // Two calls are one removal plus one addition. For an unstored point the position flag stayed 1,
  // so Refresh had nothing to do.
  EXPECT_EQ(SyncCalls().size(), c.stores ? 2u : 0u);

  QOBCallJournal::Start();
  frame->SetConnectionPoint(QOBMathPoint2Df(0, static_cast<float>(d)), yes);
  EXPECT_EQ(SyncCalls().size(), c.stores ? 2u : 0u);
  EXPECT_EQ(frame->IsPositionRefreshed(), 1);
  // The threshold is shared by the whole process, so it is put back for the tests that follow.
  QOBTolerance::SetStandardDistanceThreshold(QOBStandardDistanceThreshold);
}
INSTANTIATE_TEST_SUITE_P(Distances, FrameThresholdTest,
                         ::testing::Values(PointCase{"Equal", 1.0, false},
                                           PointCase{"Smaller", 0.5, false},
                                           PointCase{"Same", 0.0, false},
                                           PointCase{"SlightlyLarger", 1.25, true},
                                           PointCase{"Larger", 3.0, true}),
                         [](const auto& row) { return std::string(row.param.name); });

// The connection point's float distance is widened to double before the comparison: with a
// threshold of 0.1, the float 0.1f (0.10000000149...) is farther than 0.1 in double, though
// not in float.
TEST_F(FrameTest, ConnectionDistanceIsComparedInDouble) {
  QOBTolerance::SetStandardDistanceThreshold(0.1);
  frame->SetConnectionPoint(QOBMathPoint2Df(0, 0), no);
  // The distance 0.1f widens to about 0.1000000015, just above 0.1, so the point is stored.
  // Compared in float, the two would be equal and the old point would stay.
  frame->SetConnectionPoint(QOBMathPoint2Df(0.1f, 0), no);
  QOBMathPoint2Df stored(-1, -1);
  ASSERT_EQ(frame->GetConnectionPoint(stored), S_OK);
  EXPECT_EQ(stored.x, 0.1f);
  QOBTolerance::SetStandardDistanceThreshold(QOBStandardDistanceThreshold);
}

// Any non-zero refresh byte means "refresh now", in every setter.
TEST_F(FrameTest, AnyNonZeroRefreshByteRefreshes) {
  for (unsigned char refresh : {1, 2, 255}) {
    SCOPED_TRACE(static_cast<int>(refresh));
    // A new frame for each byte: on a reused one the same visibility and points would count as
    // unchanged and no refresh would be triggered.
    Frame* f = new Frame(&father, "Bytes");
    const unsigned char shown = 1;
    EXPECT_EQ(f->SetVisibility(shown, refresh), S_OK);
    EXPECT_EQ(f->GetVisibleFlag(), 1);
    EXPECT_EQ(f->IsVisibilityRefreshed(), 1);
    f->SetAnchorPoint(QOBMathPoint(1, 2, 3), refresh);
    EXPECT_EQ(f->IsPositionRefreshed(), 1);
    EXPECT_TRUE(viewer->IsSynchronised(f));
    f->SetConnectionPoint(QOBMathPoint2Df(4, 5), refresh);
    EXPECT_EQ(f->IsPositionRefreshed(), 1);
    f->RequestDelayedDestruction();
  }
}

// Refresh asks the flags through the virtual queries, so an override changes what it does.
TEST_F(FrameTest, RefreshReadsTheFlagsThroughTheVirtualQueries) {
  // Claims that everything is up to date whatever the members say, so a Refresh that read the
  // members directly would push the flag and register the frame.
  struct Stubborn : Frame {
    using Frame::Frame;
    unsigned char IsVisibilityRefreshed() override { return 1; }
    unsigned char IsPositionRefreshed() override { return 1; }
  };
  auto* f = new Stubborn(&father, "Stubborn");
  f->SetAnchorPoint(QOBMathPoint(1, 2, 3), no);
  f->SetVisibility(yes, yes);
  EXPECT_EQ(f->GetVisibleFlag(), 0);  // "already refreshed": nothing pushed
  EXPECT_FALSE(viewer->IsSynchronised(f));
  f->RequestDelayedDestruction();
}

// Delayed destruction detaches and hands the frame over, and changes none of its members.
TEST_F(FrameTest, DelayedDestructionChangesNoMember) {
  frame->SetConnectionPoint(QOBMathPoint2Df(4, 5), no);
  frame->SetAnchorPoint(QOBMathPoint(1, 2, 3), no);
  const unsigned char two = 2;
  frame->SetVisibility(yes, yes);
  frame->SetVisibility(two, no);  // visibility 2, visibility not refreshed, position refreshed
  // The object lives on until the transaction ends, which is why its members can still be read
  // below.
  frame->RequestDelayedDestruction();
  EXPECT_EQ(frame->GetVisibility(), 2);
  EXPECT_EQ(frame->IsVisibilityRefreshed(), 0);
  EXPECT_EQ(frame->IsPositionRefreshed(), 1);
  QOBMathPoint anchor;
  QOBMathPoint2Df connection;
  ASSERT_EQ(frame->GetAnchorPoint(anchor), S_OK);
  ASSERT_EQ(frame->GetConnectionPoint(connection), S_OK);
  EXPECT_EQ(anchor.z, 3);
  EXPECT_EQ(connection.y, 5.0f);
  // The widget keeps the 1 pushed earlier. Visibility 2 was stored without a refresh, and the
  // destruction request does not push it.
  EXPECT_EQ(frame->GetVisibleFlag(), 1);
  frame = new Frame(&father);  // TearDown ends this one
}

TEST_F(FrameTest, ThresholdIsNotReadForTheFirstPoint) {
  QOBCallJournal::Start();
  frame->SetAnchorPoint(QOBMathPoint(1, 2, 3), no);
  // Anchor and connection each have their own first store, so neither of these two calls has an
  // earlier point to measure a distance from.
  frame->SetConnectionPoint(QOBMathPoint2Df(1, 2), no);
  EXPECT_THAT(Calls({"QOBTolerance::GetDistanceThreshold"}), IsEmpty());
  frame->SetAnchorPoint(QOBMathPoint(1, 2, 4), no);
  EXPECT_EQ(Calls({"QOBTolerance::GetDistanceThreshold"}).size(), 1u);
}

TEST_F(FrameTest, VisibilityTwoIsStoredPushedButNeverSynchronised) {
  const unsigned char two = 2;
  frame->SetAnchorPoint(QOBMathPoint(1, 1, 1), no);
  EXPECT_EQ(frame->SetVisibility(two, yes), S_OK);
  EXPECT_EQ(frame->GetVisibility(), 2);
  EXPECT_EQ(frame->GetVisibleFlag(), 2);
  // The anchor stays pending at visibility 2 instead of being marked as done, which is what lets
  // the later change to 1 register it.
  EXPECT_EQ(frame->IsPositionRefreshed(), 0);
  EXPECT_EQ(viewer->GetSyncCount(), 0);
  EXPECT_EQ(frame->SetVisibility(yes, yes), S_OK);  // 1 differs from 2
  EXPECT_EQ(viewer->GetSyncCount(), 1);
}

TEST_F(FrameTest, WithoutViewerOnlyVisibilityIsPushedUntilAViewerExists) {
  NoViewer();
  frame->SetAnchorPoint(QOBMathPoint(1, 1, 1), no);
  frame->SetVisibility(yes, yes);
  EXPECT_EQ(frame->GetVisibleFlag(), 1);
  // Visibility and position are refreshed independently: the flag reached the widget, while the
  // position stays pending because there was no viewer to register with.
  EXPECT_EQ(frame->IsPositionRefreshed(), 0);
  QOBRulerDecoratedEditorVizuServices::SetCurrentViewer(viewer);
  // Installing a viewer does not refresh frames by itself; the pending position is picked up by
  // this call.
  frame->Refresh();
  EXPECT_EQ(frame->IsPositionRefreshed(), 1);
  EXPECT_TRUE(viewer->IsSynchronised(frame));
}

// Refreshed under one current viewer, then under another: the frame is kept by the second
// alone, and its delayed destruction, which detaches from the current viewer, leaves none.
TEST_F(FrameTest, SwitchingTheCurrentViewerMovesTheSynchronisation) {
  QOBVizViewer other(640, 480);
  // Runs both directions, so the result cannot depend on which viewer was created first.
  for (bool otherFirst : {false, true}) {
    SCOPED_TRACE(otherFirst ? "other viewer first" : "fixture viewer first");
    QOBVizViewer* first = otherFirst ? &other : viewer;
    QOBVizViewer* second = otherFirst ? viewer : &other;
    Frame* f = new Frame(&father, "Switching");
    QOBRulerDecoratedEditorVizuServices::SetCurrentViewer(first);
    f->SetAnchorPoint(QOBMathPoint(1, 2, 3), no);
    f->SetVisibility(yes, yes);
    ASSERT_TRUE(first->IsSynchronised(f));
    QOBRulerDecoratedEditorVizuServices::SetCurrentViewer(second);
    // The point has to move by more than the threshold, here by about 5.2, since an unchanged
    // anchor would cause no new registration with the second viewer.
    f->SetAnchorPoint(QOBMathPoint(4, 5, 6), yes);
    EXPECT_TRUE(second->IsSynchronised(f));
    EXPECT_FALSE(first->IsSynchronised(f));
    EXPECT_EQ(QOBVizViewer::GetSyncViewer(f), second);
    f->RequestDelayedDestruction();
    EXPECT_FALSE(second->IsSynchronised(f));
    EXPECT_EQ(QOBVizViewer::GetSyncViewer(f), nullptr);
    // Ends each pass's frame while both viewers still exist; the local one is destroyed before
    // TearDown runs.
    QOBTransaction::End();
  }
}

TEST_F(FrameTest, ConnectionPointAloneIsNotUsedUntilAnAnchorIsSet) {
  frame->SetVisibility(yes, yes);
  frame->SetConnectionPoint(QOBMathPoint2Df(4, 5), yes);
  EXPECT_EQ(frame->IsPositionRefreshed(), 1);
  EXPECT_EQ(viewer->GetSyncCount(), 0);
  // The connection point was stored earlier but had no effect. Setting the anchor makes the
  // position pending, and the next Refresh sends both points together.
  frame->SetAnchorPoint(QOBMathPoint(1, 2, 3), no);
  EXPECT_EQ(frame->IsPositionRefreshed(), 0);
  frame->Refresh();
  QOBVidLay2DSyncToViewpointConstraints c;
  ASSERT_EQ(viewer->GetSyncConstraints(frame, c), S_OK);
  EXPECT_EQ(c.GetConnectionPoint().x, 4.0f);
  EXPECT_EQ(c.GetConnectionPoint().y, 5.0f);
}

TEST_F(FrameTest, HidingKeepsTheSynchronisationAndShowingDoesNotRegisterAgain) {
  frame->SetAnchorPoint(QOBMathPoint(1, 2, 3), no);
  frame->SetVisibility(yes, yes);
  QOBCallJournal::Start();
  frame->SetVisibility(no, yes);
  EXPECT_EQ(frame->GetVisibleFlag(), 0);
  EXPECT_TRUE(viewer->IsSynchronised(frame));
  frame->SetVisibility(yes, yes);
  EXPECT_EQ(frame->GetVisibleFlag(), 1);
  // Hiding left both the registration and the position flag alone, so showing again pushes the
  // visible flag and nothing else.
  EXPECT_THAT(SyncCalls(), IsEmpty());
}

TEST_F(FrameTest, CleanDependenciesDetachesButKeepsPositionRefreshed) {
  frame->SetAnchorPoint(QOBMathPoint(1, 2, 3), no);
  frame->SetVisibility(yes, yes);
  frame->CleanDependencies();
  EXPECT_FALSE(viewer->IsSynchronised(frame));
  // The flag is not cleared, so the plain Refresh below does not undo the detachment. A newly
  // stored anchor is needed to register again, here one that moves by 4.
  EXPECT_EQ(frame->IsPositionRefreshed(), 1);
  frame->Refresh();
  EXPECT_FALSE(viewer->IsSynchronised(frame));
  frame->SetAnchorPoint(QOBMathPoint(5, 2, 3), yes);
  EXPECT_TRUE(viewer->IsSynchronised(frame));
}

TEST_F(FrameTest, DelayedDestructionAlwaysRemovesThenAsksTheToolkit) {
  for (bool withViewer : {true, false}) {
    SCOPED_TRACE(withViewer ? "viewer" : "no viewer");
    QOBRulerDecoratedEditorVizuServices::SetCurrentViewer(withViewer ? viewer : nullptr);
    Frame* f = new Frame(&father, "Ending");
    QOBCallJournal::Start();
    f->RequestDelayedDestruction();
    // This frame was neither shown nor anchored, yet the removal is still requested, even with a
    // null viewer, and it comes before the toolkit is asked to destroy the widget.
    EXPECT_THAT(Calls({"QOBVidRemoveWidgetSyncWithViewpoint", "QOBVidWidget::RequestDelayed"}),
                ElementsAre(std::string("QOBVidRemoveWidgetSyncWithViewpoint Ending ") +
                                (withViewer ? "viewer" : "null"),
                            "QOBVidWidget::RequestDelayedDestruction Ending"));
    QOBTransaction::End();
  }
}

TEST_F(FrameTest, DestructorCallsNoRemovalAndCounterNeverDrops) {
  const std::int32_t before = Frame::Counter();
  QOBCallJournal::Start();
  // Plain deletion skips the delayed path, where the removal call is made, so no synchronisation
  // calls are expected from these three.
  for (int i = 0; i < 3; ++i) delete new Frame(&father, "Temporary");
  EXPECT_THAT(SyncCalls(), IsEmpty());
  Frame* fourth = new Frame(&father, "Fourth");
  // Three deleted frames plus this one give four: the counter tells how many were created, not how
  // many are alive.
  EXPECT_EQ(Frame::Counter(), before + 4);
  fourth->RequestDelayedDestruction();
}

TEST_F(FrameTest, DeletingASynchronisedFrameLeavesTheViewerClean) {
  Frame* f = new Frame(&father, "Deleted");
  f->SetAnchorPoint(QOBMathPoint(1, 2, 3), no);
  f->SetVisibility(yes, yes);
  ASSERT_TRUE(viewer->IsSynchronised(f));
  // Deleted directly, with no destruction request to detach it first. The viewer must still end up
  // with no entry for it.
  delete f;
  EXPECT_EQ(viewer->GetSyncCount(), 0);
}

// A stored point that is not finite compares with nothing; a new point replaces it.
TEST_F(FrameTest, NonFiniteStoredPointsCanBeReplaced) {
  // NaN is the hard case: its distance to any point is NaN, and NaN > threshold is false, so a
  // plain comparison would keep the bad point for good.
  for (double bad : {kNaN, kInf, -kInf}) {
    SCOPED_TRACE(bad);
    Frame* f = new Frame(&father, "Odd");
    f->SetVisibility(yes, yes);
    f->SetAnchorPoint(QOBMathPoint(bad, 0, 0), yes);
    // The bad anchor is stored and registered all the same; it is the viewer that reports that it
    // cannot place it.
    EXPECT_EQ(viewer->GetPlacement(f).status, QOBVizNotFinite);
    f->SetAnchorPoint(QOBMathPoint(0, 0, 0), yes);
    QOBMathPoint anchor;
    ASSERT_EQ(f->GetAnchorPoint(anchor), S_OK);
    EXPECT_EQ(anchor.x, 0.0);
    EXPECT_EQ(viewer->GetPlacement(f).status, QOBVizPlaced);

    // One bad coordinate is enough to make the stored point replaceable, although y is an ordinary
    // 1.
    f->SetConnectionPoint(QOBMathPoint2Df(static_cast<float>(bad), 1), yes);
    f->SetConnectionPoint(QOBMathPoint2Df(3, 4), yes);
    QOBMathPoint2Df connection;
    ASSERT_EQ(f->GetConnectionPoint(connection), S_OK);
    EXPECT_EQ(connection.x, 3.0f);
    f->RequestDelayedDestruction();
  }
}

TEST_F(FrameTest, FiniteStoredPointIgnoresANewPointThatDoesNotCompare) {
  frame->SetAnchorPoint(QOBMathPoint(1, 2, 3), no);
  // The reverse case: the stored point is finite and the new one gives a NaN distance, which is
  // not above the threshold, so the old point stays.
  frame->SetAnchorPoint(QOBMathPoint(kNaN, 0, 0), no);
  QOBMathPoint anchor;
  frame->GetAnchorPoint(anchor);
  EXPECT_EQ(anchor.x, 1.0);
  frame->SetConnectionPoint(QOBMathPoint2Df(1, 2), no);
  frame->SetConnectionPoint(QOBMathPoint2Df(std::nanf(""), 0), no);
  QOBMathPoint2Df connection;
  frame->GetConnectionPoint(connection);
  EXPECT_EQ(connection.x, 1.0f);
}

TEST_F(FrameTest, FaultyToleranceIsReportedAndItsValueUsed) {
  QOBToleranceError::ResetCount();
  QOBTolerance::SetStandardDistanceThreshold(-1.0);
  // A first point is stored without reading the threshold, so the single report counted below
  // comes from the second call.
  frame->SetAnchorPoint(QOBMathPoint(0, 0, 0), no);
  frame->SetAnchorPoint(QOBMathPoint(0, 0, 0), no);  // distance 0 > -1: stored again
  QOBTolerance::SetStandardDistanceThreshold(QOBStandardDistanceThreshold);
  EXPECT_EQ(QOBToleranceError::GetReportCount(), 1u);
  EXPECT_EQ(frame->IsPositionRefreshed(), 0);
}

TEST_F(FrameTest, SettersRefreshThroughTheVirtualTable) {
  // Replaces Refresh with a counter, so any setter that did the work inline instead of calling the
  // virtual method would leave the count too low.
  struct Counting : Frame {
    using Frame::Frame;
    int refreshes = 0;
    void Refresh() override { ++refreshes; }
  };
  auto* f = new Counting(&father);
  f->SetVisibility(yes, yes);
  f->SetAnchorPoint(QOBMathPoint(1, 1, 1), yes);
  f->SetConnectionPoint(QOBMathPoint2Df(1, 1), yes);
  f->SetVisibility(no, no);
  // The first three setters passed a refresh byte of 1. The last one changed the visibility but
  // passed 0, so it adds nothing.
  EXPECT_EQ(f->refreshes, 3);
  f->RequestDelayedDestruction();
}

TEST_F(FrameTest, RefreshConsultsOverriddenQueriesButIsRefreshedReadsTheFlags) {
  // Overrides the position query alone. The visibility query stays real, which leaves the position
  // as the one part that Refresh skips.
  struct Lying : Frame {
    using Frame::Frame;
    unsigned char IsPositionRefreshed() override { return 1; }
  };
  auto* f = new Lying(&father);
  f->SetAnchorPoint(QOBMathPoint(1, 1, 1), no);
  f->SetVisibility(yes, yes);
  EXPECT_FALSE(viewer->IsSynchronised(f));  // the override said "up to date"
  EXPECT_EQ(f->IsRefreshed(), 0);           // the member still says 0
  f->RequestDelayedDestruction();
}

}  // namespace
