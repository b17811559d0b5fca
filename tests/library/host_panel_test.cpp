// A host command's view: a panel of push buttons in a viewer, pointer input through the
// toolkit, the panel closed from inside a push handler, and everything freed afterwards.
#include <HXNMrlSelectionUI/HXNMrl3DImmersivePushButton.h>
#include <HXNMrlSelectionUI/HXNMrlSelectionUIBtnPushNotif.h>
#include <gmock/gmock.h>
#include <platform/toolkit/QOBVidCtlButton.h>

#include <map>
#include <set>

#include "fixture.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Plays the part of a host command that owns a small panel of push buttons. Open builds, places
// and shows the buttons and registers this command for their notifications; pointer events sent to
// a button's control then come back through OnPush or OnEvent into one log, whose order the tests
// compare. Close only asks for destruction, and the objects are freed when QOBTransaction::End
// runs, so the tests count live buttons on both sides of that call.
class PanelCommand : public QOBCommand {
 public:
  PanelCommand() : QOBCommand(nullptr, "PanelCommand") {}

  void Open(const std::vector<std::pair<const char*, QOBMathPoint>>& buttons) {
    const unsigned char yes = 1;
    for (const auto& [name, at] : buttons) {
      auto* b = new CountedPushButton(this, name);
      b->SetLabel(name);
      b->SetAnchorPoint(at, yes);
      b->SetVisibility(yes, yes);
      using M = QOBAnalyseNotificationMethod;
      // Registered on the button, not on its control. The push has a handler of its own because it
      // alone may close the panel; the other four notifications are only logged.
      AddAnalyseNotificationCB(b, b->GetPushBActivateNotification(),
                               static_cast<M>(&PanelCommand::OnPush), nullptr);
      AddAnalyseNotificationCB(b, b->GetClickNotification(), static_cast<M>(&PanelCommand::OnEvent),
                               nullptr);
      AddAnalyseNotificationCB(b, b->GetMouseEntryNotification(),
                               static_cast<M>(&PanelCommand::OnEvent), nullptr);
      AddAnalyseNotificationCB(b, b->GetMouseMoveOverNotification(),
                               static_cast<M>(&PanelCommand::OnEvent), nullptr);
      AddAnalyseNotificationCB(b, b->GetMouseLeaveNotification(),
                               static_cast<M>(&PanelCommand::OnEvent), nullptr);
      // Names must differ within a panel: a repeated one would replace the earlier pointer here,
      // and Close would no longer reach that button.
      panel[name] = b;
    }
  }

  void Close() {
    for (auto& [name, b] : panel) {
      b->RequestDelayedDestruction();
      // Kept for comparing addresses only. It is filled after the request, so a callback that
      // arrives during the request itself does not count as late.
      released.insert(b);
    }
    panel.clear();
  }

  QOBVidCtlButton* Control(const char* name) {
    // An unknown name, or any name after Close, makes at() throw std::out_of_range. The downcast
    // is needed because DeliverPointerEvent is called on QOBVidCtlButton.
    return static_cast<QOBVidCtlButton*>(panel.at(name)->GetVidButton());
  }

  std::vector<std::string> log;
  std::map<std::string, HXNMrl3DImmersivePushButton*> panel;
  std::set<QOBCommand*> released;
  int lateCallbacks = 0;

 private:
  void Record(QOBCommand* publisher, QOBNotification* n) {
    if (released.count(publisher) != 0) ++lateCallbacks;
    log.push_back(std::string(n->IsA()) + " " + publisher->GetName().ConvertToChar());
  }
  void OnPush(QOBCommand* publisher, QOBNotification* n, void*) {
    Record(publisher, n);
    // Runs after Record, so the push is in the log before the panel goes. The publisher is itself
    // among the buttons being ended, which works because it lives on until the transaction ends.
    if (publisher->GetName() == "Close") Close();
  }
  void OnEvent(QOBCommand* publisher, QOBNotification* n, void*) { Record(publisher, n); }
};

class HostPanelTest : public WorldTest {};

TEST_F(HostPanelTest, PanelLifecycleThroughDispatchAndTransactions) {
  // Later counts are taken relative to this one, so buttons left from elsewhere do not matter.
  const int liveBefore = CountedPushButton::live;
  {
    // The inner scope ends the command before the last look at the viewer.
    PanelCommand command;
    command.Open({{"Accept", QOBMathPoint(0, 0, 0)},
                  {"Cancel", QOBMathPoint(50, 0, 0)},
                  {"Close", QOBMathPoint(0, 50, 0)}});
    ASSERT_EQ(viewer->GetSyncCount(), 3);
    for (const auto& [name, b] : command.panel)
      EXPECT_EQ(viewer->GetPlacement(b).status, QOBVizPlaced) << name;

    // The pointer crosses Accept and clicks it; then crosses over to Cancel.
    QOBVidCtlButton* accept = command.Control("Accept");
    accept->DeliverPointerEvent(QOBVidPointerEntry);
    accept->DeliverPointerEvent(QOBVidPointerMoveOver);
    // The press adds no log line of its own; press and release together give the push and then the
    // click.
    accept->DeliverPointerEvent(QOBVidPointerPress);
    accept->DeliverPointerEvent(QOBVidPointerRelease);
    accept->DeliverPointerEvent(QOBVidPointerLeave);
    command.Control("Cancel")->DeliverPointerEvent(QOBVidPointerEntry);
    EXPECT_THAT(
        command.log,
        ElementsAre("QOBVidMouseEntryNotification Accept", "QOBVidMouseMoveOverNotification Accept",
                    "HXNMrlSelectionUIBtnPushNotif Accept", "QOBVidClickNotification Accept",
                    "QOBVidMouseLeaveNotification Accept", "QOBVidMouseEntryNotification Cancel"));
    QOBTransaction::End();  // an event's end: nothing was asked to go
    EXPECT_EQ(CountedPushButton::live, liveBefore + 3);

    // Closing from inside the push handler, while the click is still being dispatched: the
    // button's own click handler on the same notification is withdrawn before it runs.
    command.log.clear();
    command.Control("Close")->DeliverPointerEvent(QOBVidPointerClick);
    EXPECT_THAT(command.log, ElementsAre("HXNMrlSelectionUIBtnPushNotif Close"));
    // The viewer drops its three syncs at the request already, before a single button is freed.
    EXPECT_EQ(viewer->GetSyncCount(), 0);
    EXPECT_EQ(CountedPushButton::live, liveBefore + 3);  // still alive until the transaction ends

    QOBTransaction::End();
    EXPECT_EQ(CountedPushButton::live, liveBefore);
    EXPECT_EQ(QOBTransaction::PendingCount(), 0);
    EXPECT_EQ(command.lateCallbacks, 0);
    EXPECT_EQ(command.GetCallbackCount(), 0);  // registrations died with their publishers
  }
  EXPECT_EQ(viewer->GetSyncCount(), 0);
}

TEST_F(HostPanelTest, ViewerOrbitMovesPlacedButtonsAndKeepsTheirState) {
  PanelCommand command;
  command.Open({{"Accept", QOBMathPoint(100, 0, 0)}});
  HXNMrl3DImmersivePushButton* b = command.panel.at("Accept");
  const QOBVizPlacement before = viewer->GetPlacement(b);
  ASSERT_EQ(before.status, QOBVizPlaced);
  ASSERT_EQ(viewer->Orbit(40.0, 0.0), S_OK);
  const QOBVizPlacement after = viewer->GetPlacement(b);
  ASSERT_EQ(after.status, QOBVizPlaced);
  EXPECT_NE(after.anchorOnScreen.x, before.anchorOnScreen.x);
  EXPECT_EQ(b->IsRefreshed(), 1);
  command.Close();
  // Frees the button while the command, its father, still exists.
  QOBTransaction::End();
}

}  // namespace
