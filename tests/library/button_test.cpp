// Immersive button: forwarding, subscription, re-sending, opacity and owned notifications.
#include <gmock/gmock.h>
#include <platform/toolkit/QOBVidCtlButton.h>
#include <platform/toolkit/QOBVidCtlRect.h>

#include <ostream>
#include <string>

#include "fixture.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Fixture holding one button with its own control under the recording father. Tests drive it
// through Subscribe or the control's pointer events, then compare journal entries or the
// notifications the father received.
class ButtonTest : public WorldTest {
 protected:
  // This initialiser runs while the fixture is constructed, after the inherited father exists and
  // before SetUp installs the viewer.
  TestButton* button = new TestButton(&father, "Button");
  // The button is handed over before the base TearDown, because that one ends the transaction,
  // which runs the pending destructor. A test that has already ended its button must set the
  // pointer to null, or it would be used after destruction here.
  void TearDown() override {
    if (button != nullptr) button->RequestDelayedDestruction();
    WorldTest::TearDown();
  }
  // Both prefixes go into one call, so additions and removals come back interleaved in journal
  // order and a stray removal would show up in the expected lists.
  std::vector<std::string> Registrations() {
    return Calls(
        {"QOBCommand::AddAnalyseNotificationCB", "QOBCommand::RemoveAnalyseNotificationCB"});
  }
};

TEST_F(ButtonTest, SubscribingRegistersTheFourHandlersOnceInOrder) {
  QOBCallJournal::Start();
  EXPECT_EQ(button->Subscribe(1), S_OK);
  EXPECT_EQ(button->Subscribe(2), S_OK);  // any non-zero byte; already subscribed
  // The journal covers both Subscribe calls, so exactly four entries prove that the second call
  // registered nothing: a repeat would have given eight.
  EXPECT_THAT(Registrations(),
              ElementsAre("QOBCommand::AddAnalyseNotificationCB Button TestControl "
                          "QOBVidClickNotification",
                          "QOBCommand::AddAnalyseNotificationCB Button TestControl "
                          "QOBVidMouseMoveOverNotification",
                          "QOBCommand::AddAnalyseNotificationCB Button TestControl "
                          "QOBVidMouseEntryNotification",
                          "QOBCommand::AddAnalyseNotificationCB Button TestControl "
                          "QOBVidMouseLeaveNotification"));
  // Still 1 after the call with 2: the second byte was not copied into the state.
  EXPECT_EQ(button->Subscribed(), 1);
  EXPECT_EQ(button->GetCallbackCount(), 4);
}

TEST_F(ButtonTest, NotificationsAreReadFromTheControlJustBeforeEachRegistration) {
  QOBCallJournal::Start();
  button->Subscribe(1);
  // Merging getter and registration entries into one list checks the interleaving: read click, add
  // click, read move-over, add move-over, and so on. Four reads followed by four additions would
  // fail.
  EXPECT_THAT(Calls({"QOBVidCtlButton::Get", "QOBCommand::AddAnalyse"}),
              ElementsAre("QOBVidCtlButton::GetClickNotification TestControl",
                          ::testing::StartsWith("QOBCommand::AddAnalyseNotificationCB"),
                          "QOBVidCtlButton::GetMouseMoveOverNotification TestControl",
                          ::testing::StartsWith("QOBCommand::AddAnalyseNotificationCB"),
                          "QOBVidCtlButton::GetMouseEntryNotification TestControl",
                          ::testing::StartsWith("QOBCommand::AddAnalyseNotificationCB"),
                          "QOBVidCtlButton::GetMouseLeaveNotification TestControl",
                          ::testing::StartsWith("QOBCommand::AddAnalyseNotificationCB")));
}

TEST_F(ButtonTest, UnsubscribingWithdrawsInItsOwnOrderAndOnlyWhenSubscribed) {
  QOBCallJournal::Start();
  EXPECT_EQ(button->Subscribe(0), S_OK);  // not subscribed: nothing to remove
  EXPECT_THAT(Registrations(), IsEmpty());
  button->Subscribe(1);
  // Starting the journal afresh drops the four additions made by the line above, so the next list
  // holds the withdrawal alone.
  QOBCallJournal::Start();
  EXPECT_EQ(button->Subscribe(0), S_OK);
  // Registration runs click, move-over, entry, leave, while withdrawal runs entry, move-over,
  // leave, click. EndsWith compares just the notification class at the end of each entry, so the
  // callback count of 0 below is what shows that these were removals.
  EXPECT_THAT(Registrations(), ElementsAre(::testing::EndsWith("QOBVidMouseEntryNotification"),
                                           ::testing::EndsWith("QOBVidMouseMoveOverNotification"),
                                           ::testing::EndsWith("QOBVidMouseLeaveNotification"),
                                           ::testing::EndsWith("QOBVidClickNotification")));
  EXPECT_EQ(button->Subscribed(), 0);
  EXPECT_EQ(button->GetCallbackCount(), 0);
}

TEST_F(ButtonTest, WithoutControlSubscriptionFailsAndStateStays) {
  // Subscribed, then the control disappears: unsubscribing fails and the state stays.
  button->Subscribe(1);
  // The pointer is kept so that it can be put back: TestButton's destructor withdraws the
  // callbacks and ends the control through this member.
  QOBVidCtlPushButton* kept = button->control;
  button->control = nullptr;
  EXPECT_EQ(button->Subscribe(0), E_FAIL);
  // A failed withdrawal leaves the flag at 1. If it dropped to 0, the retry below would find
  // nothing to remove and the four callbacks would stay registered.
  EXPECT_EQ(button->Subscribed(), 1);
  button->control = kept;
  EXPECT_EQ(button->Subscribe(0), S_OK);
  EXPECT_EQ(button->Subscribed(), 0);

  TestButton* bare = new TestButton(&father, "Bare", false);
  EXPECT_EQ(bare->Subscribe(1), E_FAIL);
  EXPECT_EQ(bare->Subscribe(0), E_FAIL);
  EXPECT_EQ(bare->Subscribed(), 0);
  // The control is looked up at each subscription rather than at construction, so one attached
  // later is enough for the next attempt to succeed.
  bare->control = new QOBVidCtlPushButton(bare, "Late", yes);
  EXPECT_EQ(bare->Subscribe(1), S_OK);
  EXPECT_EQ(bare->Subscribed(), 1);
  bare->RequestDelayedDestruction();
}

// A subclass whose control is a rectangle control but no button control: the button treats
// it as no control for every use instead of casting it blindly.
TEST_F(ButtonTest, AControlThatIsNoButtonControlCountsAsNone) {
  struct RectButton : TestButton {
    // Passing false leaves the inherited control member null, so the rectangle can be reached
    // through GetVidButton alone.
    RectButton(QOBCommand* father, QOBVidCtlRect* rect)
        : TestButton(father, "Rect", false), _rect(rect) {}
    QOBVidCtlRect* GetVidButton() override { return _rect; }
    // Borrowed: the inherited destructor ends the control member, not this one, so the test
    // requests the rectangle's destruction itself.
    QOBVidCtlRect* _rect;
  };
  auto* rect = new QOBVidCtlRect(nullptr, "PlainRect");
  auto* b = new RectButton(&father, rect);
  // Look and size are taken before any call on the button, giving the values that must be
  // unchanged afterwards.
  const QOBVidLook before = rect->GetLook(QOBVidStateNormal);
  const QOBMathPoint2Df size = rect->GetDimension();
  EXPECT_EQ(b->Subscribe(yes), E_FAIL);
  EXPECT_EQ(b->Subscribed(), 0);
  EXPECT_EQ(b->GetCallbackCount(), 0);
  EXPECT_EQ(b->GetClickNotification(), nullptr);
  EXPECT_EQ(b->GetMouseEntryNotification(), nullptr);
  EXPECT_EQ(b->GetMouseMoveOverNotification(), nullptr);
  EXPECT_EQ(b->GetMouseLeaveNotification(), nullptr);
  // The value 7 and the sizes 31 to 34 are arbitrary markers. Had the button forwarded to the
  // rectangle, they would appear in the look and dimensions compared below.
  b->SetTextureAlpha(7, QOBVidStateNormal);
  EXPECT_EQ(rect->GetLook(QOBVidStateNormal).textureAlpha, before.textureAlpha);
  b->SetTooltip("tip");
  b->SetDimension(QOBMathPoint2Df(31, 32));
  b->SetMinimumDimension(QOBMathPoint2Df(33, 34));
  EXPECT_EQ(rect->GetDimension().x, size.x);
  EXPECT_EQ(rect->GetMinimumDimension().x, 0.0f);
  b->RequestDelayedDestruction();
  rect->RequestDelayedDestruction();
}

// Follows an event along its whole path: the control raises its notification, the callback
// registered by Subscribe runs the button's handler, and the handler re-sends to the father with
// the button as publisher.
TEST_F(ButtonTest, PointerEventsReachTheFatherAsTheControlsNotificationsFromTheButton) {
  button->Subscribe(1);
  QOBVidCtlButton* control = button->Control();
  control->DeliverPointerEvent(QOBVidPointerEntry);
  control->DeliverPointerEvent(QOBVidPointerMoveOver);
  control->DeliverPointerEvent(QOBVidPointerClick);
  control->DeliverPointerEvent(QOBVidPointerLeave);
  EXPECT_THAT(father.Lines(), ElementsAre("QOBVidMouseEntryNotification from Button",
                                          "QOBVidMouseMoveOverNotification from Button",
                                          "QOBVidClickNotification from Button",
                                          "QOBVidMouseLeaveNotification from Button"));
  // Index 2 is the click, the third event delivered. Comparing pointers shows that the control's
  // own notification object is re-sent, not a copy, and that the button's getter returns the same
  // object.
  EXPECT_EQ(father.received[2].notification, control->GetClickNotification());
  EXPECT_EQ(father.received[2].notification, button->GetClickNotification());
}

TEST_F(ButtonTest, UnsubscribedButtonResendsNothing) {
  button->Subscribe(1);
  button->Subscribe(0);
  button->Control()->DeliverPointerEvent(QOBVidPointerClick);
  // The control's click travels on to the button's father only because the button has no
  // callback for it: it arrives from the control, not re-sent by the button.
  EXPECT_THAT(father.Lines(), ElementsAre("QOBVidClickNotification from TestControl"));
}

TEST_F(ButtonTest, OverriddenHandlerAndGetterRunInsteadOfTheButtons) {
  // Replaces one handler and one getter, to show that a handler override stops the re-sending
  // while a getter override changes what is re-sent.
  struct Custom : TestButton {
    using TestButton::TestButton;
    int clicks = 0;
    // A member, so it lives as long as the button whose getter returns its address. Its class name
    // is plain QOBNotification, which tells it apart from the control's notifications in the
    // father's list.
    QOBNotification other{0};
    void OnClickBtn(QOBCommand*, QOBNotification*, void*) override { ++clicks; }
    QOBNotification* GetMouseEntryNotification() override { return &other; }
  };
  auto* custom = new Custom(&father, "Custom");
  custom->Subscribe(1);
  custom->Control()->DeliverPointerEvent(QOBVidPointerClick);
  custom->Control()->DeliverPointerEvent(QOBVidPointerEntry);
  EXPECT_EQ(custom->clicks, 1);
  // One line for two events: the click ended in the overriding handler, which re-sends nothing,
  // and the entry went out as the replacement object.
  EXPECT_THAT(father.Lines(), ElementsAre("QOBNotification from Custom"));
  custom->RequestDelayedDestruction();
  QOBTransaction::End();
}

// Each getter overridden in turn: the handler is still registered on the control's own
// notification (the event reaches it), and the re-sending asks the subclass's getter, so the
// father receives the overriding notification from the button and nothing else.
struct GetterCase {
  const char* name;
  QOBVidPointerEvent event;
};
// GoogleTest finds this overload through argument-dependent lookup, so it has to stay in the same
// namespace as GetterCase.
void PrintTo(const GetterCase& c, std::ostream* os) { *os << c.name; }

class OverriddenGetterTest : public WorldTest, public ::testing::WithParamInterface<GetterCase> {};

TEST_P(OverriddenGetterTest, RegistrationUsesTheControlsAndResendingTheSubclasssGetter) {
  // Overrides all four getters, but swaps the result for one event per instance. The others pass
  // on the button's own answer, so one class serves every parameter.
  struct Overriding : TestButton {
    Overriding(QOBCommand* father, QOBVidPointerEvent overridden)
        : TestButton(father, "Overriding"), _overridden(overridden) {}
    QOBNotification* GetMouseLeaveNotification() override {
      return Pick(QOBVidPointerLeave, TestButton::GetMouseLeaveNotification());
    }
    QOBNotification* GetMouseMoveOverNotification() override {
      return Pick(QOBVidPointerMoveOver, TestButton::GetMouseMoveOverNotification());
    }
    QOBNotification* GetMouseEntryNotification() override {
      return Pick(QOBVidPointerEntry, TestButton::GetMouseEntryNotification());
    }
    QOBNotification* GetClickNotification() override {
      return Pick(QOBVidPointerClick, TestButton::GetClickNotification());
    }
    // With _overridden set to QOBVidPointerEntry, the entry getter returns the address of other,
    // while the click getter still returns the control's click notification.
    QOBNotification* Pick(QOBVidPointerEvent event, QOBNotification* own) {
      return event == _overridden ? &other : own;
    }
    QOBNotification other{0};
    QOBVidPointerEvent _overridden;
  };
  const GetterCase& c = GetParam();
  auto* button = new Overriding(&father, c.event);
  ASSERT_EQ(button->Subscribe(1), S_OK);
  button->Control()->DeliverPointerEvent(c.event);
  // Asserted because the next lines index element 0. A size of 1 also shows that the control's own
  // notification did not travel on to the father beside the re-sent one.
  ASSERT_EQ(father.received.size(), 1u);
  EXPECT_EQ(father.received[0].notification, &button->other);
  EXPECT_EQ(father.received[0].publisher, "Overriding");
  button->RequestDelayedDestruction();
  QOBTransaction::End();
}

INSTANTIATE_TEST_SUITE_P(Getters, OverriddenGetterTest,
                         ::testing::Values(GetterCase{"click", QOBVidPointerClick},
                                           GetterCase{"entry", QOBVidPointerEntry},
                                           GetterCase{"moveOver", QOBVidPointerMoveOver},
                                           GetterCase{"leave", QOBVidPointerLeave}),
                         [](const ::testing::TestParamInfo<GetterCase>& p) {
                           // GoogleTest builds the test name from this string, so case names must
                           // be unique and free of spaces and punctuation.
                           return std::string(p.param.name);
                         });

// SetVisibility restores the opacity through the virtual RestoreOpacity: a subclass's own
// restoration runs instead, once per change of the visibility byte.
TEST_F(ButtonTest, AVisibilityChangeCallsTheSubclasssRestoreOpacity) {
  struct Restoring : TestButton {
    using TestButton::TestButton;
    // Counts without calling the base version, so any alpha written during these calls would have
    // to come from somewhere other than this override.
    void RestoreOpacity() override { ++restored; }
    int restored = 0;
  };
  auto* restoring = new Restoring(&father, "Restoring");
  // The button's own restoration writes 255, so 10 serves as a marker that survives if that code
  // does not run.
  restoring->Control()->SetTextureAlpha(10, QOBVidStateNormal);
  restoring->SetVisibility(yes, yes);
  EXPECT_EQ(restoring->restored, 1);
  restoring->SetVisibility(yes, yes);  // unchanged: no restoration
  EXPECT_EQ(restoring->restored, 1);
  restoring->SetVisibility(no, yes);
  EXPECT_EQ(restoring->restored, 2);
  // The override replaced the button's own: the alpha is as the subclass left it.
  EXPECT_EQ(restoring->Control()->GetLook(QOBVidStateNormal).textureAlpha, 10);
  restoring->RequestDelayedDestruction();
  QOBTransaction::End();
}

TEST_F(ButtonTest, ForwardingReachesTheControlAndIsANoOpWithoutOne) {
  button->SetTextureAlpha(40, QOBVidStatePressed);
  button->SetTooltip("Tip");
  button->SetDimension(QOBMathPoint2Df(30, 20));
  button->SetMinimumDimension(QOBMathPoint2Df(12, 11));
  QOBVidCtlButton* c = button->Control();
  EXPECT_EQ(c->GetLook(QOBVidStatePressed).textureAlpha, 40);
  EXPECT_TRUE(c->GetTooltip() == "Tip");
  EXPECT_EQ(c->GetDimension().x, 30.0f);
  EXPECT_EQ(c->GetMinimumDimension().y, 11.0f);
  // Size requests go to the control and are not applied to the button's own widget, which keeps
  // its initial 0.
  EXPECT_EQ(button->GetDimension().x, 0.0f);  // the frame itself is left alone

  TestButton* bare = new TestButton(&father, "Bare", false);
  // Started after construction, so that creating the button leaves nothing in the list checked
  // below.
  QOBCallJournal::Start();
  bare->SetTextureAlpha(1, QOBVidStateNormal);
  bare->SetTooltip("x");
  bare->SetDimension(QOBMathPoint2Df(1, 1));
  bare->SetMinimumDimension(QOBMathPoint2Df(1, 1));
  bare->RestoreOpacity();
  EXPECT_EQ(bare->GetClickNotification(), nullptr);
  EXPECT_EQ(bare->GetMouseEntryNotification(), nullptr);
  EXPECT_EQ(bare->GetMouseMoveOverNotification(), nullptr);
  EXPECT_EQ(bare->GetMouseLeaveNotification(), nullptr);
  // The first prefix covers the rectangle, button and push-button control classes. The second also
  // rules out a fallback that would set values on the button's own widget.
  EXPECT_THAT(Calls({"QOBVidCtl", "QOBVidWidget::Set"}), IsEmpty());
  bare->RequestDelayedDestruction();
}

TEST_F(ButtonTest, SameVisibilityLeavesTheChangeFlagAndTheOpacityAlone) {
  ASSERT_EQ(button->VisibilityChanged(), 0);
  button->Control()->SetTextureAlpha(10, QOBVidStateNormal);
  EXPECT_EQ(button->SetVisibility(no, yes), S_FALSE);  // 0 is the stored visibility
  EXPECT_EQ(button->VisibilityChanged(), 0);
  EXPECT_EQ(button->Control()->GetLook(QOBVidStateNormal).textureAlpha, 10);
}

// The operations a subclass may replace are reached through the object: SetVisibility reads
// the overridden GetVisibility, RestoreOpacity calls the overridden SetTextureAlpha, and
// delayed destruction calls the overridden ManageBtnSubscription.
TEST_F(ButtonTest, VirtualCallsReachTheOverrides) {
  // Records alpha calls without forwarding them, but passes subscription calls on to the base, so
  // that the button's real state still changes.
  struct Overriding : TestButton {
    using TestButton::TestButton;
    unsigned char GetVisibility() override { return reported; }
    void SetTextureAlpha(unsigned char alpha, QOBVidState state) override {
      // to_string promotes the byte to int, so opaque in state 0 is recorded as 255/0 and not as a
      // raw character.
      alphas.push_back(std::to_string(alpha) + "/" + std::to_string(state));
    }
    HRESULT ManageBtnSubscription(const unsigned char& subscribe) override {
      subscriptions.push_back(subscribe);
      return TestButton::ManageBtnSubscription(subscribe);
    }
    unsigned char reported = 0;
    std::vector<std::string> alphas;
    std::vector<int> subscriptions;
  };
  auto* b = new Overriding(&father, "Overriding");
  // The stored visibility is 0, the override reports 1: asking for 0 stores nothing, yet
  // differs from what GetVisibility reported, so the opacity is restored.
  b->reported = 1;
  EXPECT_EQ(b->SetVisibility(no, no), S_FALSE);
  // One entry for each of the states 0 and 1. The override does not forward, so these show which
  // calls RestoreOpacity makes, whatever the control holds.
  EXPECT_THAT(b->alphas, ElementsAre("255/0", "255/1"));
  EXPECT_EQ(b->VisibilityChanged(), 1);
  b->alphas.clear();
  b->reported = 1;
  EXPECT_EQ(b->SetVisibility(yes, no), S_OK);  // stored 0 becomes 1, but 1 was reported
  EXPECT_THAT(b->alphas, IsEmpty());
  b->RestoreOpacity();
  EXPECT_THAT(b->alphas, ElementsAre("255/0", "255/1"));
  b->RequestDelayedDestruction();
  // Checked before the transaction ends, while the object still exists. The single 0 comes from
  // the destruction request; TestButton's destructor names the base version explicitly and would
  // not reach this override.
  EXPECT_THAT(b->subscriptions, ElementsAre(0));
}

TEST_F(ButtonTest, ChangingVisibilityRestoresOpacityAfterTheRefresh) {
  QOBCallJournal::Start();
  EXPECT_EQ(button->SetVisibility(yes, yes), S_OK);
  // The order matters here: the frame's visible flag is pushed first, then the control is set to
  // alpha 255 for state 0 and for state 1.
  EXPECT_THAT(Calls({"QOBVidWidget::SetVisibleFlag Button", "QOBVidCtlRect::SetTextureAlpha"}),
              ElementsAre("QOBVidWidget::SetVisibleFlag Button 1",
                          "QOBVidCtlRect::SetTextureAlpha TestControl 255 0",
                          "QOBVidCtlRect::SetTextureAlpha TestControl 255 1"));
  EXPECT_EQ(button->VisibilityChanged(), 1);

  QOBCallJournal::Start();
  EXPECT_EQ(button->SetVisibility(yes, yes), S_FALSE);
  EXPECT_THAT(Calls({"QOBVidCtlRect::SetTextureAlpha"}), IsEmpty());
  // Returning to visibility 0 is a second change, this time without a refresh. The change flag
  // stays at 1, as it records that a change happened, not the current visibility.
  button->SetVisibility(no, no);
  EXPECT_EQ(button->VisibilityChanged(), 1);  // never set back
}

TEST_F(ButtonTest, DelayedDestructionThenDestructionHandsEachNotificationOverOnce) {
  QOBBaseUnknown* held = new QOBNotification(0);
  // The object now has two references, one for the test and one given up to the button by
  // HoldObject. The final Release can return 0 only if the button dropped its own exactly once.
  held->AddRef();  // the test keeps one reference, the button holds the other
  button->HoldObject(held);
  button->Subscribe(1);
  QOBCallJournal::Start();
  button->RequestDelayedDestruction();
  // The request hands both notifications over and nulls the members at once. That is how the
  // destructor, run later, knows there is nothing left to hand over.
  EXPECT_EQ(button->DisapNotif(), nullptr);
  EXPECT_EQ(button->TranspNotif(), nullptr);
  EXPECT_EQ(button->GetCallbackCount(), 0);
  QOBTransaction::End();  // runs the destructor
  button = nullptr;
  // The journal spans the request and the destructor, so a second hand-over by the destructor
  // would appear as extra entries.
  EXPECT_THAT(Calls({"QOBCleaner::DeleteOnTransactionEnd HXNMrl"}),
              ElementsAre("QOBCleaner::DeleteOnTransactionEnd HXNMrlBtnDisapNotif",
                          "QOBCleaner::DeleteOnTransactionEnd HXNMrlBtnTranspNotif"));
  EXPECT_EQ(held->Release(), 0u);  // the destructor released the button's reference
}

TEST_F(ButtonTest, DestructorAloneHandsTheNotificationsOver) {
  TestButton* b = new TestButton(&father, "Direct");
  QOBCallJournal::Start();
  // No delayed destruction comes first, so the members are still set and the destructor has to
  // hand over both itself.
  delete b;
  EXPECT_EQ(Calls({"QOBCleaner::DeleteOnTransactionEnd HXNMrl"}).size(), 2u);
}

TEST_F(ButtonTest, FailedNotificationAllocationsLeaveNullMembersAndNoHandOver) {
  for (int k : {1, 2}) {
    SCOPED_TRACE(k);
    // With k = 1 the second allocation fails and the disappearance member is null; with k = 2 the
    // third fails and the transparency member is null. The order in which the constructor
    // allocates therefore matters to this test.
    QOBAllocationFailure::FailAt(k + 1);  // the button itself is the first allocation
    TestButton* b = new TestButton(&father, "Starved");
    QOBAllocationFailure::Reset();
    EXPECT_EQ(b->DisapNotif() == nullptr, k == 1);
    EXPECT_EQ(b->TranspNotif() == nullptr, k == 2);
    QOBCallJournal::Start();
    b->RequestDelayedDestruction();
    EXPECT_EQ(Calls({"QOBCleaner::DeleteOnTransactionEnd HXNMrl"}).size(), 1u);
    QOBTransaction::End();
  }
  {
    // On the stack, so the two notifications are the next two allocations.
    QOBAllocationFailure::FailNext(2);
    // Built without a control, so TestButton's constructor makes no allocation of its own while
    // failures are armed.
    TestButton unfed(&father, "Unfed", false);
    QOBAllocationFailure::Reset();
    EXPECT_EQ(unfed.DisapNotif(), nullptr);
    EXPECT_EQ(unfed.TranspNotif(), nullptr);
    // The journal starts just before the closing brace, where unfed is destroyed, so the check
    // after the block sees what the destructor did.
    QOBCallJournal::Start();
  }
  EXPECT_THAT(Calls({"QOBCleaner::DeleteOnTransactionEnd"}), IsEmpty());
}

}  // namespace
