// Immersive push button: its control, the push notification, release and failed allocations.
#include <HXNMrlSelectionUI/HXNMrl3DImmersivePushButton.h>
#include <HXNMrlSelectionUI/HXNMrlSelectionUIBtnPushNotif.h>
#include <HXNMrlSelectionUI/HXNMrlVidPushButton.h>
#include <gmock/gmock.h>
#include <platform/toolkit/QOBVidCtlButton.h>

#include "fixture.h"

using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

namespace {

// Opens up the protected parts of the push button so the tests can read its counter and
// subscription flag, reach its control and change the subscription directly. Most tests send
// pointer events to the control and compare what arrives at father, in order and by publisher
// name. The others read the call journal, or make a chosen allocation or registration fail while a
// button is being built. The control must be fetched before destruction is requested, since the
// button forgets it then, while the control itself lives on until the transaction ends.
class PushButton : public HXNMrl3DImmersivePushButton {
 public:
  using HXNMrl3DImmersivePushButton::HXNMrl3DImmersivePushButton;
  static std::int32_t Counter() { return _counter; }
  unsigned char Subscribed() const { return _btnSubscribed; }
  QOBVidCtlButton* Control() { return static_cast<QOBVidCtlButton*>(GetVidButton()); }
  // Calls the virtual function, so an override in a test's subclass is reached as well.
  HRESULT Subscribe(unsigned char flag) { return ManageBtnSubscription(flag); }
};

class PushButtonTest : public WorldTest {
 protected:
  // Built with the fixture object, after the WorldTest part that holds father and before the test
  // body. Journals and failure counts started in a test therefore do not include this button.
  PushButton* button = new PushButton(&father, "Push");
  void TearDown() override {
    // A test that has already ended the button sets the pointer to null, so destruction is not
    // requested again on an object that may be gone. The request comes before the base TearDown so
    // that the fixture's transaction still frees the button.
    if (button != nullptr) button->RequestDelayedDestruction();
    WorldTest::TearDown();
  }
};

TEST_F(PushButtonTest, BuildsANamedLaidOutSubscribedControl) {
  QOBVidCtlButton* control = button->Control();
  ASSERT_NE(control, nullptr);
  EXPECT_STREQ(control->IsA(), "HXNMrlVidPushButton");
  EXPECT_EQ(control->GetFather(), button);
  // The counter still holds the number given to this control, because no other push button has
  // been built since.
  EXPECT_TRUE(control->GetName() ==
              ("LivePushBtn" + std::to_string(PushButton::Counter())).c_str());
  EXPECT_EQ(control->GetMinimumDimension().x, 10.0f);
  EXPECT_EQ(control->GetMinimumDimension().y, 10.0f);
  ASSERT_EQ(button->GetChildCount(), 1);
  EXPECT_EQ(button->GetChild(0), control);
  const QOBVidLayGridConstraints* cell = button->GetChildConstraints(control);
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->row, 1);
  EXPECT_EQ(cell->column, 0);
  EXPECT_EQ(cell->rowSpan, 1);
  EXPECT_EQ(cell->columnSpan, 1);
  EXPECT_EQ(button->Subscribed(), 1);
  EXPECT_EQ(button->GetCallbackCount(), 5);  // the push callback and the four handlers
  ASSERT_NE(button->GetPushBActivateNotification(), nullptr);
  EXPECT_STREQ(button->GetPushBActivateNotification()->IsA(), "HXNMrlSelectionUIBtnPushNotif");
}

TEST_F(PushButtonTest, ConstructionCallsInOrder) {
  QOBCallJournal::Start();
  PushButton* b = new PushButton(&father, "Ordered");
  // Read back instead of written out, because the number in the name depends on how many push
  // buttons were built before.
  const std::string control = b->Control()->GetName().ConvertToChar();
  // The control is built, sized and put in the grid before anything is registered on it. Of the
  // two click registrations the first is the push callback and the second the click handler; this
  // order is what makes the push arrive before the click.
  EXPECT_THAT(
      Calls({"QOBVidCtlPushButton::QOBVidCtlPushButton", "QOBVidWidget::SetMinimumDimension",
             "QOBVidLayCollection::SetConstraints", "QOBCommand::AddAnalyseNotificationCB"}),
      ElementsAre("QOBVidCtlPushButton::QOBVidCtlPushButton " + control + " 1",
                  "QOBVidWidget::SetMinimumDimension " + control + " 10 10",
                  "QOBVidLayCollection::SetConstraints Ordered " + control + " 1 0 1 1 1 1 1 1",
                  StartsWith("QOBCommand::AddAnalyseNotificationCB Ordered " + control +
                             " QOBVidClickNotification"),
                  StartsWith("QOBCommand::AddAnalyseNotificationCB Ordered " + control +
                             " QOBVidClickNotification"),
                  StartsWith("QOBCommand::AddAnalyseNotificationCB"),
                  StartsWith("QOBCommand::AddAnalyseNotificationCB"),
                  StartsWith("QOBCommand::AddAnalyseNotificationCB")));
  b->RequestDelayedDestruction();
}

TEST_F(PushButtonTest, ControlNamesFollowTheCounterAndIgnoreTheButtonName) {
  PushButton* a = new PushButton(&father, "Same");
  // The number a's control received, read before b moves the counter on. If it is 7, the names are
  // LivePushBtn7 and LivePushBtn8.
  const std::int32_t after = PushButton::Counter();
  PushButton* b = new PushButton(&father, "Same");
  EXPECT_TRUE(a->Control()->GetName() == ("LivePushBtn" + std::to_string(after)).c_str());
  EXPECT_TRUE(b->Control()->GetName() == ("LivePushBtn" + std::to_string(after + 1)).c_str());
  a->RequestDelayedDestruction();
  b->RequestDelayedDestruction();
}

TEST_F(PushButtonTest, ClickSendsPushThenClickWithTheSamePushObjectEachTime) {
  button->Control()->DeliverPointerEvent(QOBVidPointerClick);
  button->Control()->DeliverPointerEvent(QOBVidPointerClick);
  EXPECT_THAT(
      father.Lines(),
      ElementsAre("HXNMrlSelectionUIBtnPushNotif from Push", "QOBVidClickNotification from Push",
                  "HXNMrlSelectionUIBtnPushNotif from Push", "QOBVidClickNotification from Push"));
  // Each click gives two lines, so the pushes stand at 0 and 2. The same object is sent both
  // times, which means a receiver must not delete it or keep it as a record of one particular
  // click.
  EXPECT_EQ(father.received[0].notification, button->GetPushBActivateNotification());
  EXPECT_EQ(father.received[2].notification, father.received[0].notification);
}

// Unsubscribing withdraws the button's four handlers and leaves the push callback: every
// click still sends the push notification, and subscribing again brings the click back.
TEST_F(PushButtonTest, UnsubscribingAndSubscribingAgainKeepsThePushOnEveryClick) {
  EXPECT_EQ(button->Subscribe(no), S_OK);
  // Five callbacks less the four handlers leaves the push callback alone.
  EXPECT_EQ(button->GetCallbackCount(), 1);
  button->Control()->DeliverPointerEvent(QOBVidPointerClick);
  // With its handler withdrawn, the entry reaches father under the control's own name. The click
  // before it does not, since the push callback still takes that notification on the button.
  button->Control()->DeliverPointerEvent(QOBVidPointerEntry);  // routed up from the control
  EXPECT_THAT(father.Lines(), ElementsAre("HXNMrlSelectionUIBtnPushNotif from Push",
                                          StartsWith("QOBVidMouseEntryNotification from Live")));
  father.received.clear();

  EXPECT_EQ(button->Subscribe(yes), S_OK);
  EXPECT_EQ(button->GetCallbackCount(), 5);
  button->Control()->DeliverPointerEvent(QOBVidPointerClick);
  EXPECT_THAT(father.Lines(), ElementsAre("HXNMrlSelectionUIBtnPushNotif from Push",
                                          "QOBVidClickNotification from Push"));

  // Release still leaves nothing behind.
  QOBVidCtlButton* control = button->Control();
  father.received.clear();
  // The control was fetched above because the button no longer gives it out after this call. It
  // stays alive until the transaction ends, so an event can still be delivered to it.
  button->RequestDelayedDestruction();
  EXPECT_EQ(button->GetCallbackCount(), 0);
  control->DeliverPointerEvent(QOBVidPointerClick);  // only the control's own, routed up
  EXPECT_THAT(father.Lines(), Each(Not(EndsWith(" from Push"))));
  // Keeps TearDown from requesting the destruction a second time.
  button = nullptr;
}

TEST_F(PushButtonTest, PushTheButtonSendsThePushAlone) {
  // Sends straight from the button without a click on the control, so no click notification
  // follows.
  button->PushTheButton();
  EXPECT_THAT(father.Lines(), ElementsAre("HXNMrlSelectionUIBtnPushNotif from Push"));
}

TEST_F(PushButtonTest, OverridingPushTheButtonDoesNotChangeWhatAClickSends) {
  struct Quiet : PushButton {
    using PushButton::PushButton;
    // Does nothing, so if a click went through this function its push would be missing below. The
    // push still arrives, which shows that the click path does not depend on it.
    void PushTheButton() override {}
  };
  auto* quiet = new Quiet(&father, "Quiet");
  quiet->PushTheButton();
  EXPECT_THAT(father.Lines(), IsEmpty());
  quiet->Control()->DeliverPointerEvent(QOBVidPointerClick);
  EXPECT_THAT(father.Lines(), ElementsAre("HXNMrlSelectionUIBtnPushNotif from Quiet",
                                          "QOBVidClickNotification from Quiet"));
  quiet->RequestDelayedDestruction();
}

// The notification getter is asked on every send: an override changes what a click and
// PushTheButton both send.
TEST_F(PushButtonTest, OverridingThePushGetterChangesWhatBothPathsSend) {
  struct Other : PushButton {
    using PushButton::PushButton;
    QOBNotification* GetPushBActivateNotification() const override { return &replacement; }
    // Mutable so that the const getter can hand out a plain pointer. It lives inside the button
    // and goes when the button goes.
    mutable QOBNotification replacement{0};
  };
  auto* other = new Other(&father, "Other");
  other->PushTheButton();
  other->Control()->DeliverPointerEvent(QOBVidPointerClick);
  // One line from PushTheButton and two from the click, the push and the click notification. Only
  // the pushes are replaced.
  ASSERT_EQ(father.received.size(), 3u);
  EXPECT_EQ(father.received[0].notification, &other->replacement);
  EXPECT_EQ(father.received[1].notification, &other->replacement);
  EXPECT_EQ(father.Lines()[2], "QOBVidClickNotification from Other");
  other->RequestDelayedDestruction();
  // The addresses kept in father.received point into the button just freed, so they must not be
  // followed after this.
  QOBTransaction::End();
}

// Delayed destruction unsubscribes through the object and withdraws the push callback too.
TEST_F(PushButtonTest, DelayedDestructionUnsubscribesVirtuallyAndWithdrawsThePush) {
  struct Recording : PushButton {
    using PushButton::PushButton;
    HRESULT ManageBtnSubscription(const unsigned char& subscribe) override {
      // Calls made by the base constructors do not arrive here, because the override takes effect
      // only when Recording's own construction begins. The flag is recorded and then passed on, so
      // the real subscription still changes.
      calls.push_back(subscribe);
      return PushButton::ManageBtnSubscription(subscribe);
    }
    std::vector<int> calls;
  };
  auto* b = new Recording(&father, "Recording");
  ASSERT_EQ(b->GetCallbackCount(), 5);
  b->calls.clear();  // the constructor's subscription
  QOBVidCtlButton* control = b->Control();
  b->RequestDelayedDestruction();
  // Both withdrawals go through the virtual function, so the override sees each of them. The
  // second finds the handlers already gone and must do no harm.
  EXPECT_EQ(b->calls.size(), 2u);  // the push button's, then the button's own
  EXPECT_EQ(b->calls[0], 0);
  EXPECT_EQ(b->GetCallbackCount(), 0);  // the push callback is gone as well
  control->DeliverPointerEvent(QOBVidPointerClick);
  EXPECT_THAT(father.Lines(), Each(Not(EndsWith(" from Recording"))));
  QOBTransaction::End();
}

TEST_F(PushButtonTest, EntryMoveAndLeaveReachTheFather) {
  QOBVidCtlButton* c = button->Control();
  c->DeliverPointerEvent(QOBVidPointerEntry);
  c->DeliverPointerEvent(QOBVidPointerMoveOver);
  c->DeliverPointerEvent(QOBVidPointerLeave);
  EXPECT_THAT(father.Lines(), ElementsAre("QOBVidMouseEntryNotification from Push",
                                          "QOBVidMouseMoveOverNotification from Push",
                                          "QOBVidMouseLeaveNotification from Push"));
}

TEST_F(PushButtonTest, TextureLabelAndVisibility) {
  QOBVidCtlButton* c = button->Control();
  button->SetTexture("anim.mng", QOBVidStatePressed);
  EXPECT_TRUE(c->GetLook(QOBVidStatePressed).texture == "anim.mng");
  // An empty name and one without an extension are both ignored, so the texture set before them
  // stays.
  button->SetTexture("", QOBVidStatePressed);
  button->SetTexture("noext", QOBVidStatePressed);
  EXPECT_TRUE(c->GetLook(QOBVidStatePressed).texture == "anim.mng");
  button->SetLabel("Accept");
  EXPECT_TRUE(c->GetLabel() == "Accept");

  // The same answers as the button's SetVisibility, and the opacity restore on a change.
  c->SetTextureAlpha(10, QOBVidStateNormal);
  // The opacity was lowered to 10 first so that a restore to 255 can be seen. The first call
  // changes the state and answers S_OK; the second finds nothing to change and answers S_FALSE.
  EXPECT_EQ(button->SetVisibility(yes, yes), S_OK);
  EXPECT_EQ(button->SetVisibility(yes, yes), S_FALSE);
  EXPECT_EQ(c->GetLook(QOBVidStateNormal).textureAlpha, 255);
}

TEST_F(PushButtonTest, AfterDelayedDestructionNothingIsLeftAndTheDestructorReleasesNothingTwice) {
  QOBVidCtlButton* control = button->Control();
  QOBCallJournal::Start();
  button->RequestDelayedDestruction();
  EXPECT_EQ(button->GetVidButton(), nullptr);
  EXPECT_EQ(button->GetPushBActivateNotification(), nullptr);
  EXPECT_EQ(button->GetCallbackCount(), 0);
  EXPECT_TRUE(control->IsDestructionRequested());
  // With the control forgotten, late calls like these two are ignored; the control is still alive,
  // and its empty label proves that nothing reached it.
  button->SetTexture("icon.png", QOBVidStateNormal);
  button->SetLabel("late");
  EXPECT_TRUE(control->GetLabel().IsEmpty());
  // The push button releases its own parts first, the notification and the control, and then the
  // button part hands over its two notifications. The viewer sync is removed next, and the request
  // for the button itself comes last.
  EXPECT_THAT(Calls({"QOBCleaner::DeleteOnTransactionEnd", "QOBVidWidget::RequestDelayed",
                     "QOBVidRemoveWidgetSync"}),
              ElementsAre("QOBCleaner::DeleteOnTransactionEnd HXNMrlSelectionUIBtnPushNotif",
                          StartsWith("QOBVidWidget::RequestDelayedDestruction LivePushBtn"),
                          "QOBCleaner::DeleteOnTransactionEnd HXNMrlBtnDisapNotif",
                          "QOBCleaner::DeleteOnTransactionEnd HXNMrlBtnTranspNotif",
                          "QOBVidRemoveWidgetSyncWithViewpoint Push viewer",
                          "QOBVidWidget::RequestDelayedDestruction Push"));
  // Restarted so that only what the destructors do is recorded. An empty list means that nothing
  // released by the request is handed over again.
  QOBCallJournal::Start();
  QOBTransaction::End();  // control first, then the button's destructor
  button = nullptr;
  EXPECT_THAT(Calls({"QOBCleaner::DeleteOnTransactionEnd", "QOBVidWidget::RequestDelayed"}),
              IsEmpty());
  EXPECT_EQ(QOBTransaction::PendingCount(), 0);
}

TEST_F(PushButtonTest, DestructorAloneReleasesEverything) {
  PushButton* b = new PushButton(&father, "Direct");
  QOBVidCtlButton* control = b->Control();
  // No request came before this, so the destructor has to do the whole release. The control is not
  // deleted with the button: it is only asked to go, and can still be used below.
  delete b;
  EXPECT_TRUE(control->IsDestructionRequested());
  EXPECT_EQ(control->GetFather(), nullptr);          // orphaned, not dangling
  control->DeliverPointerEvent(QOBVidPointerClick);  // reaches no one
  EXPECT_THAT(father.Lines(), IsEmpty());
}

// Allocation points of a push button built with `new`: 1 the button, 2 disappear, 3
// transparency, 4 push notification, 5 the control.
struct FailureCase {
  // Number of the allocation that fails, counted from the start of the new expression. Point 1 is
  // not among the cases, as it leaves no button to look at;
  // FailedButtonAllocationConstructsNothing covers it.
  int failing;
  bool disap, transp, push, control;
};
class PushButtonFailureTest : public PushButtonTest,
                              public ::testing::WithParamInterface<FailureCase> {};

TEST_P(PushButtonFailureTest, EachAllocationPointLeavesItsMemberNull) {
  const FailureCase& c = GetParam();
  // Armed directly before the construction and reset directly after it, so that neither the test's
  // own objects nor the release further down run into the failure.
  QOBAllocationFailure::FailAt(c.failing);
  PushButton* b = new PushButton(&father, "Starved");
  QOBAllocationFailure::Reset();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->GetPushBActivateNotification() != nullptr, c.push);
  EXPECT_EQ(b->GetVidButton() != nullptr, c.control);
  EXPECT_EQ(b->Subscribed(), c.control ? 1 : 0);
  // Depends on the control alone: without a push notification the push callback is still
  // registered, so the count stays at 5 and only the sending has nothing to send.
  EXPECT_EQ(b->GetCallbackCount(), c.control ? 5 : 0);
  EXPECT_EQ(b->GetChildCount(), c.control ? 1 : 0);

  // Without a control everything forwards to nothing; pushes send the notification if any.
  b->SetTexture("icon.png", QOBVidStateNormal);
  b->SetLabel("label");
  b->PushTheButton();
  EXPECT_EQ(father.received.size(), c.push ? 1u : 0u);

  QOBCallJournal::Start();
  b->RequestDelayedDestruction();
  // Only notifications that exist are handed to the cleaner. When point 2 fails this is 0 + 1 + 1
  // = 2; when point 5 fails all three exist and it is 3.
  const size_t handed = static_cast<size_t>(c.disap) + c.transp + c.push;
  EXPECT_EQ(Calls({"QOBCleaner::DeleteOnTransactionEnd"}).size(), handed);
  QOBTransaction::End();
}

INSTANTIATE_TEST_SUITE_P(Points, PushButtonFailureTest,
                         ::testing::Values(FailureCase{2, false, true, true, true},
                                           FailureCase{3, true, false, true, true},
                                           FailureCase{4, true, true, false, true},
                                           FailureCase{5, true, true, true, false}));

// A registration that finds no storage during construction (1 the push callback, 2..5 the
// click, move-over, entry and leave handlers): the push callback alone is missing, or the
// subscription is all or nothing and the button stays unsubscribed. Unsubscribing and
// subscribing again must not take the push callback with it (the withdrawal goes by pair, and
// the push callback shares the click's pair); a second subscription that fails half-way leaves
// no handler behind; release leaves no callback.
struct RegistrationFailureCase {
  int failing;
  bool pushCallback;
  bool subscribed;
  // What father receives from one click right after construction: the click alone when the push
  // callback is missing, the push alone when the subscription failed.
  std::vector<std::string> clickSends;
};
// Printed by its number: GoogleTest would otherwise print the bytes, padding included.
void PrintTo(const RegistrationFailureCase& c, std::ostream* os) {
  *os << "registration " << c.failing << " fails";
}
class PushButtonRegistrationFailureTest
    : public PushButtonTest,
      public ::testing::WithParamInterface<RegistrationFailureCase> {};

TEST_P(PushButtonRegistrationFailureTest, AMissingRegistrationLeavesTheRestWorking) {
  const RegistrationFailureCase& c = GetParam();
  QOBAllocationFailure::FailRegistrationAt(c.failing);
  PushButton* b = new PushButton(&father, "Starved");
  QOBAllocationFailure::Reset();
  ASSERT_NE(b->Control(), nullptr);
  ASSERT_NE(b->GetPushBActivateNotification(), nullptr);
  EXPECT_EQ(b->Subscribed(), c.subscribed ? 1 : 0);
  const int push = c.pushCallback ? 1 : 0;
  // Case 1 gives 0 + 4 = 4, and cases 2 to 5 give 1 + 0 = 1, because handlers registered before
  // the failing one are withdrawn again.
  EXPECT_EQ(b->GetCallbackCount(), push + (c.subscribed ? 4 : 0));
  QOBVidCtlButton* control = b->Control();
  control->DeliverPointerEvent(QOBVidPointerClick);
  EXPECT_THAT(father.Lines(), ::testing::ElementsAreArray(c.clickSends));

  // Unsubscribed, then a subscription whose second handler finds no storage, then one that
  // works: the push callback stays through all three.
  EXPECT_EQ(b->Subscribe(0), S_OK);
  // Holds for cases 2 to 5 as well, where no handlers were there to withdraw and the call still
  // answers S_OK.
  EXPECT_EQ(b->GetCallbackCount(), push);
  // Counting starts again here: the click handler is registered and the move-over handler fails.
  // Undoing the click handler must spare the push callback, which is registered on the same
  // publisher and notification.
  QOBAllocationFailure::FailRegistrationAt(2);
  EXPECT_EQ(b->Subscribe(1), E_FAIL);
  QOBAllocationFailure::Reset();
  EXPECT_EQ(b->Subscribed(), 0);
  EXPECT_EQ(b->GetCallbackCount(), push);
  EXPECT_EQ(b->Subscribe(1), S_OK);
  // Case 1 comes to 4 and the others to 5: subscribing again restores the four handlers but does
  // not make up for a push callback missed at construction.
  EXPECT_EQ(b->GetCallbackCount(), push + 4);
  father.received.clear();
  control->DeliverPointerEvent(QOBVidPointerClick);
  std::vector<std::string> both;
  // The push goes first because its callback has been there since construction, while the click
  // handler was registered just now.
  if (c.pushCallback) both.emplace_back("HXNMrlSelectionUIBtnPushNotif from Starved");
  both.emplace_back("QOBVidClickNotification from Starved");
  EXPECT_THAT(father.Lines(), ::testing::ElementsAreArray(both));

  father.received.clear();
  b->RequestDelayedDestruction();
  EXPECT_EQ(b->GetCallbackCount(), 0);
  control->DeliverPointerEvent(QOBVidPointerClick);
  control->DeliverPointerEvent(QOBVidPointerEntry);
  // Lines under the control's own name may still arrive, as it routes events up until it is freed.
  // Only the released button must stay silent.
  EXPECT_THAT(father.Lines(), Each(Not(EndsWith(" from Starved"))));
}

INSTANTIATE_TEST_SUITE_P(
    Registrations, PushButtonRegistrationFailureTest,
    ::testing::Values(
        RegistrationFailureCase{1, false, true, {"QOBVidClickNotification from Starved"}},
        RegistrationFailureCase{2, true, false, {"HXNMrlSelectionUIBtnPushNotif from Starved"}},
        RegistrationFailureCase{3, true, false, {"HXNMrlSelectionUIBtnPushNotif from Starved"}},
        RegistrationFailureCase{4, true, false, {"HXNMrlSelectionUIBtnPushNotif from Starved"}},
        RegistrationFailureCase{5, true, false, {"HXNMrlSelectionUIBtnPushNotif from Starved"}}),
    [](const ::testing::TestParamInfo<RegistrationFailureCase>& p) {
      return "registration" + std::to_string(p.param.failing);
    });

TEST_F(PushButtonTest, FailedButtonAllocationConstructsNothing) {
  const std::int32_t before = PushButton::Counter();
  // Hits the storage of the button itself. The new expression then gives null and the constructor
  // does not run, so the counter stays where it was.
  QOBAllocationFailure::FailNext(1);
  PushButton* b = new PushButton(&father, "Never");
  QOBAllocationFailure::Reset();
  EXPECT_EQ(b, nullptr);
  EXPECT_EQ(PushButton::Counter(), before);
}

}  // namespace
