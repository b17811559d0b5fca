// The thread model: calls from a thread other than the user-interface thread abort in debug
// builds; Adopt hands the platform over to another thread.
#include <gtest/gtest.h>
#include <platform/command/QOBCleaner.h>
#include <platform/command/QOBCommand.h>
#include <platform/command/QOBNotification.h>
#include <platform/object/QOBUIThread.h>
#include <platform/selection/QOBSelectionSet.h>
#include <platform/toolkit/QOBVidCtlPushButton.h>
#include <platform/toolkit/QOBVidLayGrid.h>
#include <platform/viewer/QOBRulerDecoratedEditorVizuServices.h>
#include <platform/viewer/QOBVidLay2DSyncToViewpointConstraints.h>
#include <platform/viewer/QOBVizPick.h>
#include <platform/viewer/QOBVizPlacementWatcher.h>
#include <platform/viewer/QOBVizPointer.h>
#include <platform/viewer/QOBVizViewer.h>

#include <functional>
#include <string>
#include <thread>

namespace {

// Joins before returning, so the body may capture locals by reference, and what it wrote can be
// read afterwards without further locking.
void OnAnotherThread(const std::function<void()>& body) { std::thread(body).join(); }

class UIThread : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef NDEBUG
    // Skipping in SetUp returns from it and keeps the test body from running. Without the check
    // the calls would not abort and the death tests would fail.
    GTEST_SKIP() << "release builds do not check the thread";
#endif
    // In this style the child process starts the test program afresh and runs up to the death
    // statement, instead of continuing from a bare fork. That suits statements that start threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Makes the thread running the tests the owner, whatever an earlier test left behind.
    QOBUIThread::Adopt();
  }
};

TEST_F(UIThread, CallsFromAnotherThreadAbortWithAClearMessage) {
  QOBCommand node(nullptr, "Node");
  QOBNotification notification(0);
  // EXPECT_DEATH searches the child's error output for this text, so a crash for another reason
  // does not count as a pass.
  const char* message = "not the user-interface thread";
  struct Case {
    const char* name;
    std::function<void()> call;
  };
  const Case cases[] = {
      {"object construction", [] { QOBNotification other(0); }},
      {"send", [&] { node.SendNotification(&node, &notification); }},
      {"registration",
       [&] { node.AddAnalyseNotificationCB(&node, &notification, nullptr, nullptr); }},
      {"removal by pair", [&] { node.RemoveAnalyseNotificationCB(&node, &notification); }},
      {"deferred deletion", [] { QOBCleaner::DeleteOnTransactionEnd(nullptr); }},
      {"end of transaction", [] { QOBTransaction::End(); }},
      {"viewer service", [] { QOBRulerDecoratedEditorVizuServices::GetVizViewer(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The abort happens in a child process. The node and notification of this process are
    // untouched, which is why they can still be used after the loop.
    EXPECT_DEATH(OnAnotherThread(c.call), message);
  }
  // The UI thread itself goes on.
  node.SendNotification(&node, &notification);
  EXPECT_TRUE(QOBUIThread::IsCurrent());
}

// Has nothing to do when told of a change; the test just needs an object to register with the
// viewer.
class Watcher : public QOBVizPlacementWatcher {
 public:
  void OnPlacementChanged(QOBVizViewer*, QOBVidModelWidget*, QOBVizPlacementStatus,
                          QOBVizPlacementStatus) override {}
};

// Every entry point of the viewer, the pointer, the picker, the selection set, the toolkit's
// widgets and controls, and reference counting, called from another thread, aborts naming the call;
// the user-interface thread goes on using the same objects.
TEST_F(UIThread, ViewerPointerToolkitAndReferenceCountsCheckTheThread) {
  auto* viewer = new QOBVizViewer(800, 600);
  QOBVizPointer pointer(viewer);
  QOBCommand father(nullptr, "Father");
  auto* grid = new QOBVidLayGrid(nullptr, "Grid");
  auto* control = new QOBVidCtlPushButton(&father, "Control", 1);
  grid->SetConstraints(control, QOBVidLayGridConstraints(0, 0, 1, 1, 1, 1, 1, 1));
  QOBVidLay2DSyncToViewpointConstraints constraints;
  constraints.SetAnchorPoint(QOBMathPointf(0, 0, 0));
  // Stops the test on failure, because several entries below need the grid to be synchronised,
  // among them GetPlacement and GetSyncWidget(0).
  ASSERT_EQ(QOBVidAddWidgetSyncWithViewpoint(grid, constraints, viewer), S_OK);
  Watcher watcher;
  QOBVizPicker picker;
  QOBSelectionSet selection(&father, "Selection");
  const QOBMathPoint2Df centre(400, 300);
  struct Case {
    // Uses the class named in the message, which may be a base of the object's own: SetLabel on
    // the push button is reported under QOBVidCtlButton. SetRowWeight is reported as SetWeight.
    const char* call;  // as the message names it
    std::function<void()> act;
  };
  // The order matters, as the entries are later run for real, one after another on the same
  // objects. Synchronisation is added again before it is removed, the control is removed from the
  // grid after its last SetConstraints, and the grid's Release comes at the end.
  const Case cases[] = {
      {"QOBVizViewer::SetCamera",
       [&] {
         viewer->SetCamera(QOBMathPoint(0, 0, 500), QOBMathPoint(0, 0, 0), QOBMathPoint(0, 1, 0),
                           45);
       }},
      {"QOBVizViewer::Orbit", [&] { viewer->Orbit(10, 0); }},
      {"QOBVizViewer::Pan", [&] { viewer->Pan(5, 5); }},
      {"QOBVizViewer::Zoom", [&] { viewer->Zoom(2); }},
      {"QOBVizViewer::SetViewportSize", [&] { viewer->SetViewportSize(640, 480); }},
      {"QOBVizViewer::Project",
       [&] {
         QOBMathPoint2Df out;
         viewer->Project(QOBMathPointf(0, 0, 0), out);
       }},
      {"QOBVizViewer::GetPlacement", [&] { viewer->GetPlacement(grid); }},
      {"QOBVizViewer::GetSyncWidget", [&] { viewer->GetSyncWidget(0); }},
      {"QOBVizViewer::SetOcclusionMode", [&] { viewer->SetOcclusionMode(QOBVizOcclusionOff); }},
      {"QOBVizViewer::SetDeclutter", [&] { viewer->SetDeclutter(true); }},
      {"QOBVizViewer::SetIndicatorMode", [&] { viewer->SetIndicatorMode(QOBVizIndicatorsOff); }},
      {"QOBVizViewer::Watch", [&] { viewer->Watch(&watcher); }},
      {"QOBVidAddWidgetSyncWithViewpoint",
       [&] { QOBVidAddWidgetSyncWithViewpoint(grid, constraints, viewer); }},
      {"QOBVidRemoveWidgetSyncWithViewpoint",
       [&] { QOBVidRemoveWidgetSyncWithViewpoint(grid, constraints, viewer); }},
      {"QOBVizPointer::Move", [&] { pointer.Move(centre); }},
      {"QOBVizPointer::Press", [&] { pointer.Press(centre); }},
      {"QOBVizPointer::Update", [&] { pointer.Update(); }},
      {"QOBVizPointer::HitTest", [&] { QOBVizPointer::HitTest(*viewer, centre); }},
      {"QOBVidCtlButton::SetLabel", [&] { control->SetLabel(QOBUnicodeString("Label")); }},
      {"QOBVidCtlButton::SetEnabled", [&] { control->SetEnabled(false); }},
      {"QOBVidCtlRect::SetTexture",
       [&] { control->SetTexture(QOBUnicodeString("a.png"), QOBVidStateNormal); }},
      {"QOBVidWidget::SetVisibleFlag", [&] { grid->SetVisibleFlag(0); }},
      {"QOBVidWidget::SetDimension", [&] { control->SetDimension(QOBMathPoint2Df(10, 10)); }},
      {"QOBVidWidget::RequestDelayedDestruction", [&] { control->RequestDelayedDestruction(); }},
      {"QOBVidLayGrid::SetWeight", [&] { grid->SetRowWeight(0, 2); }},
      {"QOBVidLayGrid::SetConstraints",
       [&] { grid->SetConstraints(control, QOBVidLayGridConstraints(0, 0, 1, 1, 1, 1, 1, 1)); }},
      {"QOBVidLayCollection::RemoveChild", [&] { grid->RemoveChild(control); }},
      {"QOBVizPicker::SetModel", [&] { picker.SetModel(nullptr, nullptr); }},
      {"QOBVizPicker::Pick", [&] { picker.Pick(*viewer, centre, QOBVizPickAny); }},
      {"QOBSelectionSet::SetPreselected", [&] { selection.SetPreselected({}); }},
      {"QOBSelectionSet::Click",
       [&] {
         selection.Click({QOBModelElementFace, 0}, false);
       }},
      {"QOBSelectionSet::Add",
       [&] {
         selection.Add({QOBModelElementEdge, 1});
       }},
      {"QOBSelectionSet::Remove",
       [&] {
         // Takes out the same edge that the Add entry put in, so the real run has something to
         // remove.
         selection.Remove({QOBModelElementEdge, 1});
       }},
      {"QOBSelectionSet::Clear", [&] { selection.Clear(); }},
      {"QOBSelectionSet::Reset", [&] { selection.Reset(); }},
      {"QOBBaseUnknown::AddRef", [&] { viewer->AddRef(); }},
      {"QOBBaseUnknown::Release", [&] { grid->Release(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    // The name is part of the pattern, so an entry point without its own check fails here even if
    // a call further down aborts under another name.
    EXPECT_DEATH(OnAnotherThread(c.act), std::string(c.call) + " called from a thread that is not");
  }
  // On the user-interface thread the same calls go on.
  for (const Case& c : cases) c.act();
  // The real run added the grid and then removed it, so it must no longer be synchronised.
  EXPECT_FALSE(viewer->IsSynchronised(grid));
  // Ends the press begun by the Press entry in the real run.
  pointer.Release(centre);
  QOBTransaction::End();  // ends the control, which asked for it
  // Undoes the Watch entry while both the viewer and the local watcher still exist.
  viewer->Unwatch(&watcher);
  delete viewer;
}

TEST_F(UIThread, AdoptHandsThePlatformOverToAnotherThread) {
  // Written on the other thread and read after the join, so a plain bool is enough.
  bool adopted = false;
  OnAnotherThread([&] {
    QOBUIThread::Adopt();
    // Constructing an object would abort here if the new thread had not really taken over.
    QOBCommand node(nullptr, "There");
    adopted = QOBUIThread::IsCurrent();
  });
  EXPECT_TRUE(adopted);
  EXPECT_FALSE(QOBUIThread::IsCurrent());
  // Ownership moves and is not shared: the thread that had it before now aborts as well.
  EXPECT_DEATH(QOBNotification(0), "not the user-interface thread");
  // Takes the platform back, so that what follows on this thread does not run as a stranger to it.
  QOBUIThread::Adopt();
  EXPECT_TRUE(QOBUIThread::IsCurrent());
}

}  // namespace
