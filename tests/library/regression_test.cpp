// Cases the world fuzzer drove into: a host with two callbacks for one push notification whose
// first callback changes the world while the dispatch is still running.
#include <HXNMrlSelectionUI/HXNMrl3DImmersivePushButton.h>
#include <HXNMrlSelectionUI/HXNMrlSelectionUIBtnPushNotif.h>
#include <gmock/gmock.h>
#include <platform/toolkit/QOBVidCtlButton.h>

#include <string>
#include <vector>

#include "fixture.h"

using ::testing::ElementsAreArray;

namespace {

enum class FirstDoes { kDelayButton, kDeleteButton, kWithdrawCallbacks, kAddCallback };

class TwoCallbackHost : public QOBCommand {
 public:
  TwoCallbackHost() : QOBCommand(nullptr, "Host") {}

  void Listen(HXNMrl3DImmersivePushButton* b) {
    button = b;
    push = b->GetPushBActivateNotification();
    Add(&TwoCallbackHost::First);
    Add(&TwoCallbackHost::Second);
  }

  FirstDoes action = FirstDoes::kDelayButton;
  HXNMrl3DImmersivePushButton* button = nullptr;
  QOBNotification* push = nullptr;
  std::vector<std::string> log;

 private:
  using Method = void (TwoCallbackHost::*)(QOBCommand*, QOBNotification*, void*);
  void Add(Method m) {
    AddAnalyseNotificationCB(button, push, static_cast<QOBAnalyseNotificationMethod>(m), nullptr);
  }
  void Record(const char* who, QOBCommand* publisher, QOBNotification* n) {
    // The notification must be the button's push notification, alive (IsA reads its meta
    // object through the vtable) and from the button.
    log.push_back(std::string(who) + " " + n->IsA() + (publisher == button ? "" : " (stranger)"));
  }
  void First(QOBCommand* publisher, QOBNotification* n, void*) {
    Record("first", publisher, n);
    switch (action) {
      case FirstDoes::kDelayButton:
        button->RequestDelayedDestruction();
        break;
      case FirstDoes::kDeleteButton:
        delete button;
        break;
      case FirstDoes::kWithdrawCallbacks:
        RemoveAnalyseNotificationCB(button, push);
        break;
      case FirstDoes::kAddCallback:
        Add(&TwoCallbackHost::Third);
        break;
    }
  }
  void Second(QOBCommand* publisher, QOBNotification* n, void*) { Record("second", publisher, n); }
  void Third(QOBCommand* publisher, QOBNotification* n, void*) { Record("third", publisher, n); }
};

struct DispatchCase {
  const char* name;
  FirstDoes action;
  std::vector<std::string> afterClick;  // what the host heard from one click
  bool buttonAliveUntilEnd;
};
void PrintTo(const DispatchCase& c, std::ostream* os) { *os << c.name; }

class PushDispatchRegressionTest : public WorldTest,
                                   public ::testing::WithParamInterface<DispatchCase> {};

TEST_P(PushDispatchRegressionTest, FirstCallbackChangesTheWorldDuringThePushDispatch) {
  const DispatchCase& c = GetParam();
  const int liveBefore = CountedPushButton::live;
  TwoCallbackHost host;
  host.action = c.action;
  auto* b = new CountedPushButton(&host, "Push");
  b->SetAnchorPoint(QOBMathPoint(0, 0, 0), yes);
  b->SetVisibility(yes, yes);
  host.Listen(b);
  auto* control = static_cast<QOBVidCtlButton*>(b->GetVidButton());

  control->DeliverPointerEvent(QOBVidPointerClick);
  EXPECT_THAT(host.log, ElementsAreArray(c.afterClick));
  EXPECT_EQ(CountedPushButton::live, liveBefore + (c.buttonAliveUntilEnd ? 1 : 0));

  if (c.action == FirstDoes::kAddCallback) {
    // The callback added during the first click runs from the next one on.
    host.log.clear();
    control->DeliverPointerEvent(QOBVidPointerClick);
    EXPECT_THAT(host.log, ElementsAreArray({"first HXNMrlSelectionUIBtnPushNotif",
                                            "second HXNMrlSelectionUIBtnPushNotif",
                                            "third HXNMrlSelectionUIBtnPushNotif"}));
  }
  if (c.action == FirstDoes::kAddCallback || c.action == FirstDoes::kWithdrawCallbacks)
    b->RequestDelayedDestruction();
  QOBTransaction::End();
  EXPECT_EQ(CountedPushButton::live, liveBefore);
  EXPECT_EQ(QOBTransaction::PendingCount(), 0);
  EXPECT_EQ(viewer->GetSyncCount(), 0);
  EXPECT_EQ(host.GetCallbackCount(), 0);  // every registration died with the button
}

const char* const kPush = "HXNMrlSelectionUIBtnPushNotif";

INSTANTIATE_TEST_SUITE_P(
    Cases, PushDispatchRegressionTest,
    ::testing::Values(
        // The button asked to go: its push notification stays alive until the transaction
        // ends, so the second callback still gets it from the same dispatch.
        DispatchCase{"DelayButton",
                     FirstDoes::kDelayButton,
                     {std::string("first ") + kPush, std::string("second ") + kPush},
                     true},
        // The publisher is gone: the dispatch stops before the second callback.
        DispatchCase{
            "DeleteButton", FirstDoes::kDeleteButton, {std::string("first ") + kPush}, false},
        // Withdrawn during the dispatch: skipped.
        DispatchCase{"WithdrawCallbacks",
                     FirstDoes::kWithdrawCallbacks,
                     {std::string("first ") + kPush},
                     true},
        // Added during the dispatch: not called by it.
        DispatchCase{"AddCallback",
                     FirstDoes::kAddCallback,
                     {std::string("first ") + kPush, std::string("second ") + kPush},
                     true}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
