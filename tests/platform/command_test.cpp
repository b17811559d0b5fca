// Command tree: father links, routing, callbacks, re-entrant dispatch and the call journal.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <platform/command/QOBCleaner.h>
#include <platform/command/QOBCommand.h>
#include <platform/command/QOBNotification.h>
#include <platform/command/QOBRegistration_p.h>
#include <platform/object/QOBCallJournal.h>
#include <platform/object/QOBMetaClass.h>
#include <platform/object/QOBUIThread.h>
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

/// A notification class of its own (outside the anonymous namespace: its identity members
/// are not all used), to read class names in the journal.
class PingNotification : public QOBNotification {
  QOB_DECLARE_CLASS(PingNotification, QOBNotification)
 public:
  PingNotification() : QOBNotification(7) {}
};
QOB_IMPLEMENT_CLASS(PingNotification, QOBNotification, "PlatformTests")

namespace {

using Log = std::vector<std::string>;

/// What a callback does once it has logged itself.
struct Step {
  std::string tag;
  std::function<void()> action;
};

/// A node that records what reaches it: "<name>.<tag>" for a callback, "<name>.analyse" for its
/// hook. The hook answers `stopHere` and then runs `onAnalyse`. When `slot` is given, it is
/// cleared on destruction so the test knows the node is gone.
class Spy : public QOBCommand {
 public:
  Spy(QOBCommand* father, const char* name, Log& log, Spy** slot = nullptr)
      : QOBCommand(father, name), _log(log), _slot(slot) {
    if (slot != nullptr) *slot = this;
  }
  ~Spy() override {
    if (_slot != nullptr) *_slot = nullptr;
  }

  /// The callback: `data` is a Step.
  void Run(QOBCommand* publisher, QOBNotification* /*notification*/, void* data) {
    const Step& step = *static_cast<Step*>(data);
    _log.push_back(std::string(GetName().ConvertToChar()) + "." + step.tag);
    publishers.push_back(publisher->GetName().ConvertToChar());
    // A copy: the action may delete this node or change the step.
    if (std::function<void()> action = step.action) action();
  }

  QOBCallback Listen(QOBCommand* publisher, QOBNotification* notification, Step* step) {
    return AddAnalyseNotificationCB(publisher, notification,
                                    static_cast<QOBAnalyseNotificationMethod>(&Spy::Run), step);
  }

  int stopHere = 0;
  std::function<void()> onAnalyse;
  std::vector<std::string> publishers;  // publisher of everything that reached this node

 protected:
  int AnalyseNotification(QOBCommand* publisher, QOBNotification* /*notification*/) override {
    _log.push_back(std::string(GetName().ConvertToChar()) + ".analyse");
    publishers.push_back(publisher->GetName().ConvertToChar());
    const int answer = stopHere;
    if (std::function<void()> action = onAnalyse) action();  // may delete this node
    return answer;
  }

 private:
  Log& _log;
  Spy** _slot;
};

/// A notification that clears `slot` when destroyed.
class TrackedNotification : public QOBNotification {
 public:
  explicit TrackedNotification(TrackedNotification** slot) : QOBNotification(0), _slot(slot) {
    *slot = this;
  }
  ~TrackedNotification() override { *_slot = nullptr; }

 private:
  TrackedNotification** _slot;
};

// --- tree ----------------------------------------------------------------------------------

TEST(CommandTree, NameAndFatherAreKept) {
  Log log;
  Spy root(nullptr, "root", log);
  Spy child(&root, "child", log);
  EXPECT_STREQ(child.GetName().ConvertToChar(), "child");
  EXPECT_EQ(child.GetFather(), &root);
  EXPECT_EQ(root.GetFather(), nullptr);
}

TEST(CommandTree, fatherDeletionOrphansItsChildren) {
  Log log;
  auto* father = new Spy(nullptr, "F", log);
  Spy a(father, "A", log);
  Spy b(father, "B", log);
  delete father;
  EXPECT_EQ(a.GetFather(), nullptr);
  EXPECT_EQ(b.GetFather(), nullptr);
}

TEST(CommandTree, childDeletesItselfFromItsFather) {
  // The father's destructor walks its children: a child deleted earlier must have left the list.
  Log log;
  auto* father = new Spy(nullptr, "F", log);
  Spy first(father, "A", log);
  auto* middle = new Spy(father, "B", log);
  Spy last(father, "C", log);
  delete middle;
  EXPECT_EQ(first.GetFather(), father);
  EXPECT_EQ(last.GetFather(), father);
  delete father;
  EXPECT_EQ(first.GetFather(), nullptr);
  EXPECT_EQ(last.GetFather(), nullptr);
}

TEST(Notification, KeepsItsArgument) {
  QOBNotification n(-42);
  EXPECT_EQ(n.GetArgument(), -42);
  EXPECT_STREQ(n.IsA(), "QOBNotification");
  EXPECT_EQ(n.IsAKindOf("QOBBaseUnknown"), 2);
}

// --- routing -------------------------------------------------------------------------------

/// G is the root, F its child, R F's child; P and Q send from outside the tree.
class Routing : public ::testing::Test {
 protected:
  Log log;
  Spy G{nullptr, "G", log};
  Spy F{&G, "F", log};
  Spy R{&F, "R", log};
  Spy P{nullptr, "P", log};
  Spy Q{nullptr, "Q", log};
  QOBNotification N{1};
  QOBNotification other{2};
  Step a{"a", {}};
  Step b{"b", {}};
  Step c{"c", {}};
};

TEST_F(Routing, CallbacksAtTheTargetRunInRegistrationOrderAndStopThere) {
  R.Listen(&P, &N, &b);
  R.Listen(&P, &N, &a);
  R.Listen(&P, &N, &c);
  P.SendNotification(&R, &N);
  EXPECT_THAT(log, ElementsAre("R.b", "R.a", "R.c"));
  EXPECT_THAT(R.publishers, ElementsAre("P", "P", "P"));
}

TEST_F(Routing, WithoutCallbackTheHookRunsThenEachFatherUpToTheRoot) {
  P.SendNotification(&R, &N);
  EXPECT_THAT(log, ElementsAre("R.analyse", "F.analyse", "G.analyse"));
  EXPECT_THAT(G.publishers, ElementsAre("P"));  // the publisher stays the sender all the way up
}

TEST_F(Routing, CallbacksForAnotherPublisherOrNotificationDoNotCount) {
  R.Listen(&Q, &N, &a);
  R.Listen(&P, &other, &b);
  F.Listen(&Q, &N, &c);
  P.SendNotification(&R, &N);
  EXPECT_THAT(log, ElementsAre("R.analyse", "F.analyse", "G.analyse"));
}

TEST_F(Routing, FatherCallbacksRunWhenTheTargetHasNone) {
  F.Listen(&P, &N, &a);
  P.SendNotification(&R, &N);
  EXPECT_THAT(log, ElementsAre("R.analyse", "F.a"));
  EXPECT_THAT(F.publishers, ElementsAre("P"));
}

TEST_F(Routing, HookAnsweringNonZeroStopsTheNotification) {
  F.stopHere = 1;
  P.SendNotification(&R, &N);
  EXPECT_THAT(log, ElementsAre("R.analyse", "F.analyse"));
}

TEST_F(Routing, NullTargetOrNotificationDoesNothing) {
  R.Listen(&P, &N, &a);
  P.SendNotification(nullptr, &N);
  P.SendNotification(&R, nullptr);
  EXPECT_THAT(log, IsEmpty());
}

TEST_F(Routing, fatherDeletedInHookDropsTheNotification) {
  // R's father is gone when the hook returns: the notification has nowhere to go.
  auto* father = new Spy(&G, "F2", log);
  Spy child(father, "C", log);
  child.onAnalyse = [father] { delete father; };
  P.SendNotification(&child, &N);
  EXPECT_THAT(log, ElementsAre("C.analyse"));
  EXPECT_EQ(child.GetFather(), nullptr);
}

TEST_F(Routing, receiverDeletedInHookStopsTheNotification) {
  Spy* child = nullptr;
  new Spy(&F, "C", log, &child);
  child->onAnalyse = [&child] { delete child; };
  P.SendNotification(child, &N);
  EXPECT_EQ(child, nullptr);
  EXPECT_THAT(log, ElementsAre("C.analyse"));
}

TEST_F(Routing, senderDeletedInHookStopsTheNotification) {
  Spy* sender = nullptr;
  new Spy(nullptr, "S", log, &sender);
  R.onAnalyse = [&sender] { delete sender; };
  sender->SendNotification(&R, &N);
  EXPECT_EQ(sender, nullptr);
  EXPECT_THAT(log, ElementsAre("R.analyse"));  // F would otherwise see a dead publisher
}

// --- registrations -------------------------------------------------------------------------

TEST_F(Routing, NullArgumentsRegisterNothing) {
  struct Case {
    const char* name;
    QOBCommand* publisher;
    QOBNotification* notification;
    QOBAnalyseNotificationMethod method;
  };
  const auto run = static_cast<QOBAnalyseNotificationMethod>(&Spy::Run);
  const Case cases[] = {
      {"null publisher", nullptr, &N, run},
      {"null notification", &P, nullptr, run},
      {"null method", &P, &N, nullptr},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(R.AddAnalyseNotificationCB(row.publisher, row.notification, row.method, &a), nullptr);
    EXPECT_EQ(R.GetCallbackCount(), 0);
  }
}

TEST_F(Routing, RemovingByPairWithdrawsTheLatestRegistrationOfThatPairOnly) {
  R.Listen(&P, &N, &a);
  R.Listen(&P, &N, &b);
  R.Listen(&P, &other, &c);
  R.Listen(&Q, &N, &c);
  F.Listen(&P, &N, &c);  // another subscriber's registration for the same pair
  ASSERT_EQ(R.GetCallbackCount(), 4);

  R.RemoveAnalyseNotificationCB(&P, &N);  // b, the latest
  EXPECT_EQ(R.GetCallbackCount(), 3);
  P.SendNotification(&R, &N);
  R.RemoveAnalyseNotificationCB(&P, &N);  // a
  EXPECT_EQ(R.GetCallbackCount(), 2);
  EXPECT_EQ(F.GetCallbackCount(), 1);
  R.RemoveAnalyseNotificationCB(&P, &N);  // none left: nothing happens
  R.RemoveAnalyseNotificationCB(nullptr, &N);
  R.RemoveAnalyseNotificationCB(&P, nullptr);
  EXPECT_EQ(R.GetCallbackCount(), 2);

  P.SendNotification(&R, &N);      // R's pair is gone: on to F's callback
  P.SendNotification(&R, &other);  // still registered
  Q.SendNotification(&R, &N);      // still registered
  EXPECT_THAT(log, ElementsAre("R.a", "R.analyse", "F.c", "R.c", "R.c"));
}

TEST_F(Routing, RemovingByPairTakesTheLatestEvenWhenAnEarlierOneWasAddedAgain) {
  QOBCallback first = R.Listen(&P, &N, &a);
  R.Listen(&P, &N, &b);
  R.RemoveCallback(first);
  R.Listen(&P, &N, &a);  // now after b
  R.RemoveAnalyseNotificationCB(&P, &N);
  P.SendNotification(&R, &N);
  EXPECT_THAT(log, ElementsAre("R.b"));
}

TEST_F(Routing, RemoveCallbackIgnoresNullStaleAndForeignHandles) {
  QOBCallback mine = R.Listen(&P, &N, &a);
  QOBCallback fathers = F.Listen(&P, &N, &b);
  ASSERT_NE(mine, nullptr);
  EXPECT_TRUE(static_cast<bool>(mine));
  EXPECT_FALSE(static_cast<bool>(QOBCallback()));

  R.RemoveCallback(nullptr);
  R.RemoveCallback(fathers);  // not R's
  EXPECT_EQ(F.GetCallbackCount(), 1);
  R.RemoveCallback(mine);
  EXPECT_EQ(R.GetCallbackCount(), 0);
  R.RemoveCallback(mine);  // stale
  EXPECT_EQ(R.GetCallbackCount(), 0);

  P.SendNotification(&R, &N);
  EXPECT_THAT(log, ElementsAre("R.analyse", "F.b"));
}

// A handle whose registration ended, by the host or because an end was deleted, withdraws
// nothing, even when a newer registration took its slot (freed slots are reused first).
struct StaleCase {
  const char* name;
  int how;  // 0 RemoveCallback, 1 by pair, 2 publisher deleted, 3 notification deleted,
            // 4 subscriber deleted (the new registration is another node's)
};
class StaleHandle : public ::testing::TestWithParam<StaleCase> {};

TEST_P(StaleHandle, WithdrawsNothingWhateverTookItsSlot) {
  Log log;
  Step step{"cb", {}};
  Spy receiver(nullptr, "R", log);
  Spy publisher(nullptr, "P", log);
  QOBNotification notification(0);
  for (int round = 0; round < 3; ++round) {  // the slot comes back each round
    auto* oldPublisher = new Spy(nullptr, "A", log);
    auto* oldNotification = new QOBNotification(0);
    auto* oldReceiver = new Spy(nullptr, "Old", log);
    Spy* subscriber = GetParam().how == 4 ? oldReceiver : &receiver;
    const QOBCallback stale = subscriber->Listen(oldPublisher, oldNotification, &step);
    ASSERT_NE(stale, nullptr);
    switch (GetParam().how) {
      case 0:
        subscriber->RemoveCallback(stale);
        break;
      case 1:
        subscriber->RemoveAnalyseNotificationCB(oldPublisher, oldNotification);
        break;
      case 2:
        delete oldPublisher;
        oldPublisher = nullptr;
        break;
      case 3:
        delete oldNotification;
        oldNotification = nullptr;
        break;
      case 4:
        delete oldReceiver;
        oldReceiver = nullptr;
        break;
    }
    const QOBCallback fresh = receiver.Listen(&publisher, &notification, &step);
    EXPECT_NE(fresh, stale);
    receiver.RemoveCallback(stale);
    EXPECT_EQ(receiver.GetCallbackCount(), 1);
    publisher.SendNotification(&receiver, &notification);
    EXPECT_THAT(log, ElementsAre("R.cb"));
    log.clear();
    receiver.RemoveCallback(fresh);
    EXPECT_EQ(receiver.GetCallbackCount(), 0);
    delete oldPublisher;
    delete oldNotification;
    delete oldReceiver;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Command, StaleHandle,
    ::testing::Values(StaleCase{"withdrawnByHandle", 0}, StaleCase{"withdrawnByPair", 1},
                      StaleCase{"publisherDeleted", 2}, StaleCase{"notificationDeleted", 3},
                      StaleCase{"subscriberDeleted", 4}),
    [](const ::testing::TestParamInfo<StaleCase>& p) { return std::string(p.param.name); });

// The slot of a withdrawn registration is the next one handed out; its handle still differs.
TEST(StaleHandleSlot, ReusedSlotGetsANewHandle) {
  Log log;
  Step step{"cb", {}};
  Spy receiver(nullptr, "R", log);
  Spy publisher(nullptr, "P", log);
  QOBNotification notification(0);
  const QOBCallback first = receiver.Listen(&publisher, &notification, &step);
  receiver.RemoveCallback(first);
  const QOBCallback second = receiver.Listen(&publisher, &notification, &step);
  receiver.RemoveCallback(first);
  EXPECT_EQ(receiver.GetCallbackCount(), 1);
  receiver.RemoveCallback(second);
  EXPECT_EQ(receiver.GetCallbackCount(), 0);
}

// Serials are 64 bits: a registration whose serial differs from a stale handle's by 2^32 in
// the same slot is not named by that handle, and its own handle still names it.
TEST(StaleHandleSlot, SerialsThatAgreeInTheirLow32BitsStillTellHandlesApart) {
  Log log;
  Step step{"cb", {}};
  Spy receiver(nullptr, "R", log);
  Spy publisher(nullptr, "P", log);
  QOBNotification notification(0);
  constexpr std::uint64_t kFirst = (std::uint64_t{1} << 40) + 7;
  QOBRegistrationTesting::SetNextSerial(kFirst);
  const QOBCallback stale = receiver.Listen(&publisher, &notification, &step);
  receiver.RemoveCallback(stale);
  QOBRegistrationTesting::SetNextSerial(kFirst + (std::uint64_t{1} << 32));
  const QOBCallback live = receiver.Listen(&publisher, &notification, &step);  // the same slot
  ASSERT_NE(live, nullptr);
  EXPECT_NE(live, stale);
  receiver.RemoveCallback(stale);
  EXPECT_EQ(receiver.GetCallbackCount(), 1);
  publisher.SendNotification(&receiver, &notification);
  EXPECT_THAT(log, ElementsAre("R.cb"));
  receiver.RemoveCallback(live);
  EXPECT_EQ(receiver.GetCallbackCount(), 0);
}

TEST_F(Routing, RegistrationWithoutStorageReturnsTheNullHandleAndRegistersNothing) {
  const std::size_t before = QOBCommand::GetAllocatedRegistrationCount();
  QOBAllocationFailure::FailRegistrationAt(2);
  const QOBCallback first = R.Listen(&P, &N, &a);
  const QOBCallback second = R.Listen(&P, &N, &b);
  const QOBCallback third = R.Listen(&P, &N, &c);
  QOBAllocationFailure::Reset();
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(second, nullptr);
  EXPECT_NE(third, nullptr);
  EXPECT_EQ(R.GetCallbackCount(), 2);
  EXPECT_EQ(QOBCommand::GetAllocatedRegistrationCount(), before + 2);
  P.SendNotification(&R, &N);
  EXPECT_THAT(log, ElementsAre("R.a", "R.c"));
  // Reset disarms it: the next registrations get storage.
  QOBAllocationFailure::FailRegistrationAt(3);
  QOBAllocationFailure::Reset();
  for (int i = 0; i < 4; ++i) EXPECT_NE(R.Listen(&P, &other, &a), nullptr);
}

/// Which end of registrations dies; the survivors must never reach it.
enum class Dies { Subscriber, Publisher, Notification };
struct DeathCase {
  const char* name;
  Dies dies;
  int countLeftOnSurvivor;  // registrations of S, which subscribed after R to the same pair
  std::vector<std::string> calls;
};

class RegistrationEnd : public ::testing::TestWithParam<DeathCase> {};

TEST_P(RegistrationEnd, DroppedWhenAnEndIsDeleted) {
  const DeathCase& row = GetParam();
  Log log;
  Spy* publisher = nullptr;
  Spy* receiver = nullptr;
  Spy* survivor = nullptr;
  TrackedNotification* notification = nullptr;
  new Spy(nullptr, "P", log, &publisher);
  new Spy(nullptr, "R", log, &receiver);
  new Spy(nullptr, "S", log, &survivor);
  new TrackedNotification(&notification);
  QOBNotification spare(0);
  Step r{"r", {}};
  Step s{"s", {}};
  Step fromR{"fromR", {}};
  receiver->Listen(publisher, notification, &r);
  survivor->Listen(publisher, notification, &s);
  publisher->Listen(receiver, notification, &fromR);  // R is also a publisher

  switch (row.dies) {
    case Dies::Subscriber:
      delete receiver;
      break;
    case Dies::Publisher:
      delete publisher;
      break;
    case Dies::Notification:
      delete notification;
      break;
  }
  EXPECT_EQ(survivor->GetCallbackCount(), row.countLeftOnSurvivor);

  // Dispatch to every node still alive: the walk goes over the notification's remaining
  // registrations, so a dangling one would be read here.
  Spy sender(nullptr, "X", log);
  QOBNotification* n = notification != nullptr ? notification : &spare;
  if (publisher != nullptr) {
    publisher->SendNotification(survivor, n);
    if (receiver != nullptr) publisher->SendNotification(receiver, n);
  }
  if (receiver != nullptr && publisher != nullptr) receiver->SendNotification(publisher, n);
  sender.SendNotification(survivor, n);
  EXPECT_THAT(log, ElementsAreArray(row.calls));

  delete publisher;
  delete receiver;
  delete survivor;
  delete notification;
}

INSTANTIATE_TEST_SUITE_P(
    Command, RegistrationEnd,
    ::testing::Values(DeathCase{"subscriberDeleted", Dies::Subscriber, 1, {"S.s", "S.analyse"}},
                      // P's deletion drops S's registration too; nothing is sent from P any more.
                      DeathCase{"publisherDeleted", Dies::Publisher, 0, {"S.analyse"}},
                      DeathCase{"notificationDeleted",
                                Dies::Notification,
                                0,
                                {"S.analyse", "R.analyse", "P.analyse", "S.analyse"}}),
    [](const ::testing::TestParamInfo<DeathCase>& p) { return std::string(p.param.name); });

// --- re-entrancy ---------------------------------------------------------------------------

/// What callback `actor` does while P's notification N is being delivered to R.
enum class Act {
  Nothing,
  RemoveOther,         // removes callback `other`
  RemoveSelf,          // removes its own registration
  ReAddSelf,           // removes its own registration and registers again
  AddOne,              // registers a new callback "new"
  RemoveLastThenAdd,   // removes cb2, the last one registered, then registers "new"
  RemovePair,          // removes R's registrations for (P, N)
  DeleteReceiver,      // deletes R
  DeletePublisher,     // deletes P
  DeleteNotification,  // deletes N
  NestedSend,          // P sends N to R again (one level)
  RemoveSelfThenNest,  // removes itself, then P sends N to R again
  AddOneThenNest,      // registers "new", then P sends N to R again
  NestedSendKills,     // P sends N2 to R, whose callback for N2 deletes R
  HandOverReceiver,    // hands R to the cleaner; the transaction ends between the dispatches
};

struct ReentrancyCase {
  const char* name;
  int actor;
  Act act;
  int other;
  std::vector<std::string> first;   // calls of the first dispatch
  std::vector<std::string> second;  // calls of the second
  int callbacksLeft;                // R's registrations at the end, when R is alive
};

/// P sends N to R, a child of F; R has three callbacks cb0..cb2 for (P, N). A deleted end is
/// replaced by F in the second dispatch (the notification by a fresh one), so that dispatch
/// walks whatever registrations are left.
class Bench {
 public:
  explicit Bench(const ReentrancyCase& row) : _row(row) {
    new Spy(nullptr, "F", log, &F);
    new Spy(F, "R", log, &R);
    new Spy(nullptr, "P", log, &P);
    new TrackedNotification(&N);
    new TrackedNotification(&N2);
    for (int i = 0; i < 3; ++i) {
      _steps.push_back({"cb" + std::to_string(i), {}});
      if (i == row.actor) _steps.back().action = [this] { Perform(); };
      handles.push_back(R->Listen(P, N, &_steps.back()));
    }
    if (row.act == Act::NestedSendKills) {
      _steps.push_back({"kill", [this] { delete R; }});
      R->Listen(P, N2, &_steps.back());
    }
  }
  ~Bench() {
    delete P;
    delete R;
    delete F;
    delete N;
    delete N2;
  }
  Bench(const Bench&) = delete;
  Bench& operator=(const Bench&) = delete;

  Log Dispatch() {
    log.clear();
    QOBCommand* from = P != nullptr ? P : F;
    QOBCommand* to = R != nullptr ? R : F;
    from->SendNotification(to, N != nullptr ? static_cast<QOBNotification*>(N) : &_spare);
    return log;
  }

  Log log;
  Spy* F = nullptr;
  Spy* R = nullptr;
  Spy* P = nullptr;
  TrackedNotification* N = nullptr;
  TrackedNotification* N2 = nullptr;
  std::vector<QOBCallback> handles;

 private:
  void AddNew() {
    _steps.push_back({"new", {}});
    R->Listen(P, N, &_steps.back());
  }
  void Nest() {
    if (_nesting) return;
    _nesting = true;
    P->SendNotification(R, N);
    _nesting = false;
  }
  void Perform() {
    const int i = _row.actor;
    switch (_row.act) {
      case Act::Nothing:
        break;
      case Act::RemoveOther:
        R->RemoveCallback(handles[_row.other]);
        break;
      case Act::RemoveSelf:
        R->RemoveCallback(handles[i]);
        break;
      case Act::ReAddSelf:
        R->RemoveCallback(handles[i]);
        handles[i] = R->Listen(P, N, &_steps[i]);
        break;
      case Act::AddOne:
        AddNew();
        break;
      case Act::RemoveLastThenAdd:
        R->RemoveCallback(handles[2]);
        AddNew();
        break;
      case Act::RemovePair:
        R->RemoveAnalyseNotificationCB(P, N);
        break;
      case Act::DeleteReceiver:
        delete R;
        break;
      case Act::DeletePublisher:
        delete P;
        break;
      case Act::DeleteNotification:
        delete N;
        break;
      case Act::NestedSend:
        Nest();
        break;
      case Act::RemoveSelfThenNest:
        if (_nesting) break;
        R->RemoveCallback(handles[i]);
        Nest();
        break;
      case Act::AddOneThenNest:
        if (_nesting) break;
        AddNew();
        Nest();
        break;
      case Act::NestedSendKills:
        P->SendNotification(R, N2);
        break;
      case Act::HandOverReceiver:
        QOBCleaner::DeleteOnTransactionEnd(R);
        break;
    }
  }

  const ReentrancyCase& _row;
  std::deque<Step> _steps;  // stable addresses: callbacks keep pointers to them
  QOBNotification _spare{0};
  bool _nesting = false;
};

class Reentrancy : public ::testing::TestWithParam<ReentrancyCase> {};

TEST_P(Reentrancy, DispatchedTwice) {
  const ReentrancyCase& row = GetParam();
  const std::size_t before = QOBCommand::GetAllocatedRegistrationCount();
  {
    Bench bench(row);
    EXPECT_THAT(bench.Dispatch(), ElementsAreArray(row.first)) << "first dispatch";
    QOBTransaction::End();
    EXPECT_THAT(bench.Dispatch(), ElementsAreArray(row.second)) << "second dispatch";
    if (bench.R != nullptr) {
      EXPECT_EQ(bench.R->GetCallbackCount(), row.callbacksLeft);
    }
    EXPECT_EQ(QOBTransaction::PendingCount(), 0);
  }
  // Nothing withdrawn during a dispatch stays held once the dispatches are over.
  EXPECT_EQ(QOBCommand::GetAllocatedRegistrationCount(), before);
}

const ReentrancyCase kReentrancyCases[] = {
    {"plainDispatch",
     0,
     Act::Nothing,
     0,
     {"R.cb0", "R.cb1", "R.cb2"},
     {"R.cb0", "R.cb1", "R.cb2"},
     3},
    {"disconnectSelfInSlot",
     1,
     Act::RemoveSelf,
     0,
     {"R.cb0", "R.cb1", "R.cb2"},
     {"R.cb0", "R.cb2"},
     2},
    {"disconnectLaterCallbackInSlot",
     0,
     Act::RemoveOther,
     2,
     {"R.cb0", "R.cb1"},
     {"R.cb0", "R.cb1"},
     2},
    {"disconnectEarlierCallbackInSlot",
     2,
     Act::RemoveOther,
     0,
     {"R.cb0", "R.cb1", "R.cb2"},
     {"R.cb1", "R.cb2"},
     2},
    {"reconnectSelfInSlot",
     0,
     Act::ReAddSelf,
     0,
     {"R.cb0", "R.cb1", "R.cb2"},
     {"R.cb1", "R.cb2", "R.cb0"},
     3},
    // One "new" per dispatch; each runs only from the dispatch after the one that added it.
    {"connectInSlot",
     1,
     Act::AddOne,
     0,
     {"R.cb0", "R.cb1", "R.cb2"},
     {"R.cb0", "R.cb1", "R.cb2", "R.new"},
     5},
    // The last registration withdrawn while the dispatch runs still ends it: "new", registered
    // after it, waits for the next dispatch.
    {"disconnectLastThenConnectInSlot",
     0,
     Act::RemoveLastThenAdd,
     0,
     {"R.cb0", "R.cb1"},
     {"R.cb0", "R.cb1", "R.new"},
     4},
    // Each removal by pair takes the latest registration left: cb2, then cb1 itself.
    {"disconnectPairInSlot", 1, Act::RemovePair, 0, {"R.cb0", "R.cb1"}, {"R.cb0", "R.cb1"}, 1},
    {"deleteSelfInSlot", 1, Act::DeleteReceiver, 0, {"R.cb0", "R.cb1"}, {"F.analyse"}, 0},
    {"receiverDeletesSender", 0, Act::DeletePublisher, 0, {"R.cb0"}, {"R.analyse", "F.analyse"}, 0},
    {"deleteNotificationInSlot",
     1,
     Act::DeleteNotification,
     0,
     {"R.cb0", "R.cb1"},
     {"R.analyse", "F.analyse"},
     0},
    {"nestedSendInSlot",
     1,
     Act::NestedSend,
     0,
     {"R.cb0", "R.cb1", "R.cb0", "R.cb1", "R.cb2", "R.cb2"},
     {"R.cb0", "R.cb1", "R.cb0", "R.cb1", "R.cb2", "R.cb2"},
     3},
    // The nested dispatch skips the removed callback as well.
    {"disconnectSelfThenNestedSend",
     0,
     Act::RemoveSelfThenNest,
     0,
     {"R.cb0", "R.cb1", "R.cb2", "R.cb1", "R.cb2"},
     {"R.cb1", "R.cb2"},
     2},
    // A nested dispatch started after the registration runs it; the outer one does not.
    {"connectInSlotThenNestedSend",
     0,
     Act::AddOneThenNest,
     0,
     {"R.cb0", "R.cb0", "R.cb1", "R.cb2", "R.new", "R.cb1", "R.cb2"},
     {"R.cb0", "R.cb0", "R.cb1", "R.cb2", "R.new", "R.new", "R.cb1", "R.cb2", "R.new"},
     5},
    {"receiverDeletedInNestedDispatch",
     1,
     Act::NestedSendKills,
     0,
     {"R.cb0", "R.cb1", "R.kill"},
     {"F.analyse"},
     0},
    {"deleteLaterInSlot",
     2,
     Act::HandOverReceiver,
     0,
     {"R.cb0", "R.cb1", "R.cb2"},
     {"F.analyse"},
     0},
};

INSTANTIATE_TEST_SUITE_P(Command, Reentrancy, ::testing::ValuesIn(kReentrancyCases),
                         [](const ::testing::TestParamInfo<ReentrancyCase>& p) {
                           return std::string(p.param.name);
                         });

// --- long dispatches -----------------------------------------------------------------------

/// Runs `cycles` of (register, send, withdraw) inside one callback, as a modal loop in a
/// handler does; returns the most registrations held at once during the loop, above those
/// held before it, and the seconds it took.
struct LoopFigures {
  std::size_t peakAbove;
  double seconds;
};
LoopFigures CyclesInsideAHandler(int cycles, bool withdrawByPair) {
  Log log;
  Spy host(nullptr, "Host", log);
  Spy publisher(nullptr, "P", log);
  Spy inner(nullptr, "Inner", log);
  QOBNotification outer(0);
  QOBNotification ping(0);
  Step quiet{"ping", {}};
  LoopFigures figures{0, 0.0};
  Step loop{"loop", [&] {
              const std::size_t base = QOBCommand::GetAllocatedRegistrationCount();
              const auto start = std::chrono::steady_clock::now();
              for (int i = 0; i < cycles; ++i) {
                const QOBCallback h = inner.Listen(&publisher, &ping, &quiet);
                publisher.SendNotification(&inner, &ping);
                if (withdrawByPair) {
                  inner.RemoveAnalyseNotificationCB(&publisher, &ping);
                } else {
                  inner.RemoveCallback(h);
                }
                figures.peakAbove =
                    std::max(figures.peakAbove, QOBCommand::GetAllocatedRegistrationCount() - base);
                log.clear();
              }
              figures.seconds =
                  std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            }};
  host.Listen(&publisher, &outer, &loop);
  publisher.SendNotification(&host, &outer);
  EXPECT_EQ(inner.GetCallbackCount(), 0);
  return figures;
}

TEST(LongDispatch, WithdrawnRegistrationsAreFreedWhileTheDispatchRuns) {
  for (bool byPair : {false, true}) {
    SCOPED_TRACE(byPair ? "by pair" : "by handle");
    const std::size_t before = QOBCommand::GetAllocatedRegistrationCount();
    // Nothing piles up: after each cycle no registration of it is left.
    EXPECT_EQ(CyclesInsideAHandler(10000, byPair).peakAbove, 0u);
    EXPECT_EQ(QOBCommand::GetAllocatedRegistrationCount(), before);
  }
}

TEST(LongDispatch, CyclesInsideAHandlerTakeLinearTime) {
  // Ten times the cycles: about ten times the time when linear, a hundred when quadratic.
  // Best of three, and a generous bound, against noise of a shared machine.
  double small = 1e9;
  double large = 1e9;
  for (int run = 0; run < 3; ++run) {
    small = std::min(small, CyclesInsideAHandler(10000, false).seconds);
    large = std::min(large, CyclesInsideAHandler(100000, false).seconds);
  }
  EXPECT_LT(large / small, 30.0) << small << " s for 10k cycles, " << large << " s for 100k";
}

// A withdrawn registration whose callback is still running is freed when that callback
// returns, also in a nested dispatch of the same notification.
TEST(LongDispatch, RegistrationWithdrawnInItsOwnCallbackIsFreedWhenTheCallbackReturns) {
  Log log;
  Spy receiver(nullptr, "R", log);
  Spy publisher(nullptr, "P", log);
  QOBNotification notification(0);
  const std::size_t before = QOBCommand::GetAllocatedRegistrationCount();
  QOBCallback self = nullptr;
  std::size_t duringCallback = 0;
  int nesting = 0;
  Step step{"cb", [&] {
              if (nesting++ == 0) publisher.SendNotification(&receiver, &notification);
              receiver.RemoveCallback(self);
              duringCallback = QOBCommand::GetAllocatedRegistrationCount();
            }};
  self = receiver.Listen(&publisher, &notification, &step);
  publisher.SendNotification(&receiver, &notification);
  EXPECT_EQ(duringCallback, before + 1);  // still stood on by the outer dispatch
  EXPECT_EQ(QOBCommand::GetAllocatedRegistrationCount(), before);
  EXPECT_THAT(log, ElementsAre("R.cb", "R.cb"));
}

// A callback that throws leaves its dispatch as a return would: the dispatch is off the stack
// (a node deleted afterwards marks no frame of it) and the registrations it stood on, its own
// and the end closed by an append, are freed once withdrawn.
TEST(LongDispatch, CallbackThatThrowsLeavesItsDispatch) {
  struct Case {
    const char* name;
    bool withdrawSelf;
    bool closeEndAndWithdrawIt;  // append a registration, then withdraw the list's last one
  };
  const Case cases[] = {{"keeps its registrations", false, false},
                        {"withdraws itself", true, false},
                        {"withdraws itself and the end", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Log log;
    Spy* receiver = nullptr;
    new Spy(nullptr, "R", log, &receiver);
    Spy publisher(nullptr, "P", log);
    QOBNotification notification(0);
    const std::size_t before = QOBCommand::GetAllocatedRegistrationCount();
    QOBCallback self = nullptr;
    QOBCallback last = nullptr;
    Step later{"later", nullptr};
    Step thrower{"throws", [&] {
                   if (c.closeEndAndWithdrawIt) {
                     receiver->Listen(&publisher, &notification, &later);
                     receiver->RemoveCallback(last);
                   }
                   if (c.withdrawSelf) receiver->RemoveCallback(self);
                   throw std::runtime_error("from a callback");
                 }};
    self = receiver->Listen(&publisher, &notification, &thrower);
    last = receiver->Listen(&publisher, &notification, &later);
    EXPECT_THROW(publisher.SendNotification(receiver, &notification), std::runtime_error);
    // The list's last registration stays, or gives its place to the one appended.
    const std::size_t live = (c.withdrawSelf ? 0 : 1) + 1;
    EXPECT_EQ(QOBCommand::GetAllocatedRegistrationCount(), before + live);
    EXPECT_EQ(receiver->GetCallbackCount(), static_cast<int>(live));

    delete receiver;  // walks the running dispatches: the thrown-out one must not be among them
    EXPECT_EQ(receiver, nullptr);
    EXPECT_EQ(QOBCommand::GetAllocatedRegistrationCount(), before);
    EXPECT_THAT(log, ElementsAre("R.throws"));
  }
}

/// Runs `body` on a thread with a stack of `bytes`, for recursion deeper than the main
/// thread's stack allows under the sanitizers.
void RunOnLargeStack(std::size_t bytes, const std::function<void()>& body) {
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, bytes), 0);
  pthread_t thread;
  auto trampoline = [](void* argument) -> void* {
    QOBUIThread::Adopt();  // the platform's thread while the body runs
    (*static_cast<const std::function<void()>*>(argument))();
    return nullptr;
  };
  ASSERT_EQ(
      pthread_create(&thread, &attributes, trampoline, const_cast<std::function<void()>*>(&body)),
      0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
  QOBUIThread::Adopt();
}

/// What the deepest level of a deep recursion does.
enum class Deepest { RemoveCallback, DeleteReceiver, DeleteNotification };

TEST(DeepRecursion, TenThousandNestedSendsUnwind) {
  constexpr int kDepth = 10000;
  const std::pair<const char*, Deepest> endings[] = {
      {"removeCallbackAtDeepestLevel", Deepest::RemoveCallback},
      {"deleteReceiverAtDeepestLevel", Deepest::DeleteReceiver},
      {"deleteNotificationAtDeepestLevel", Deepest::DeleteNotification},
  };
  for (const auto& [name, ending] : endings) {
    RunOnLargeStack(std::size_t{512} << 20, [&, name = name, ending = ending] {
      SCOPED_TRACE(name);
      Log log;
      Spy father(nullptr, "F", log);
      Spy publisher(nullptr, "P", log);
      Spy* receiver = nullptr;
      TrackedNotification* notification = nullptr;
      new Spy(&father, "R", log, &receiver);
      new TrackedNotification(&notification);
      int depth = 0;
      QOBCallback handle = nullptr;
      Step recurse{"cb", {}};
      recurse.action = [&] {
        if (++depth < kDepth) {
          publisher.SendNotification(receiver, notification);
          return;
        }
        switch (ending) {
          case Deepest::RemoveCallback:
            receiver->RemoveCallback(handle);
            break;
          case Deepest::DeleteReceiver:
            delete receiver;
            break;
          case Deepest::DeleteNotification:
            delete notification;
            break;
        }
      };
      // A second callback: every level unwinding would run it if the dispatch did not stop or
      // skip; only when the first callback was removed does each level go on to it.
      Step after{"after", {}};
      handle = receiver->Listen(&publisher, notification, &recurse);
      receiver->Listen(&publisher, notification, &after);

      publisher.SendNotification(receiver, notification);
      EXPECT_EQ(depth, kDepth);
      const std::size_t afters =
          static_cast<std::size_t>(std::count(log.begin(), log.end(), "R.after"));
      EXPECT_EQ(afters, ending == Deepest::RemoveCallback ? static_cast<std::size_t>(kDepth) : 0u);
      EXPECT_EQ(log.size(), kDepth + afters);
      if (receiver != nullptr) {
        EXPECT_EQ(receiver->GetCallbackCount(), ending == Deepest::RemoveCallback ? 1 : 0);
      }
      delete receiver;
      delete notification;
    });
  }
}

// --- journal -------------------------------------------------------------------------------

class CommandJournal : public ::testing::Test {
 protected:
  void TearDown() override { QOBCallJournal::Stop(); }
  /// The entries of the command tree and the cleaner in call order, without the class
  /// registrations that naming a notification class may cause.
  static Log Calls() {
    Log out;
    for (const std::string& e : QOBCallJournal::Entries()) {
      for (const char* prefix : {"QOBCommand::", "QOBCleaner::", "QOBTransaction::"})
        if (e.rfind(prefix, 0) == 0) out.push_back(e);
    }
    return out;
  }
};

TEST_F(CommandJournal, RecordsEachCallWithNodeNamesAndNotificationClass) {
  Log log;
  Spy father(nullptr, "Father", log);
  Spy receiver(&father, "Receiver", log);
  Spy sender(nullptr, "Sender", log);
  auto* ping = new PingNotification;
  Step step{"s", {}};

  QOBCallJournal::Start();
  receiver.Listen(&sender, ping, &step);
  sender.SendNotification(&receiver, ping);
  sender.SendNotification(&receiver, nullptr);
  receiver.RemoveAnalyseNotificationCB(&sender, ping);
  EXPECT_EQ(receiver.GetFather(), &father);
  QOBCleaner::DeleteOnTransactionEnd(ping);
  QOBTransaction::End();
  QOBCallJournal::Stop();

  EXPECT_THAT(
      Calls(),
      ElementsAre("QOBCommand::AddAnalyseNotificationCB Receiver Sender PingNotification",
                  "QOBCommand::SendNotification Sender Receiver PingNotification",
                  "QOBCommand::SendNotification Sender Receiver (null)",
                  "QOBCommand::RemoveAnalyseNotificationCB Receiver Sender PingNotification",
                  "QOBCommand::GetFather Receiver",
                  "QOBCleaner::DeleteOnTransactionEnd PingNotification", "QOBTransaction::End"));
  EXPECT_EQ(log, Log{"Receiver.s"});
}

TEST_F(CommandJournal, NothingIsRecordedWhileStopped) {
  Log log;
  Spy a(nullptr, "A", log);
  QOBNotification n(0);
  QOBCallJournal::Start();
  QOBCallJournal::Stop();
  a.SendNotification(&a, &n);
  a.GetFather();
  EXPECT_THAT(Calls(), IsEmpty());
  EXPECT_THAT(log, ElementsAre("A.analyse"));
}

/// Counts, per callback datum, how often its callback ran.
class Counter : public QOBCommand {
 public:
  explicit Counter(const char* name) : QOBCommand(nullptr, name) {}
  void Count(QOBCommand* /*publisher*/, QOBNotification* /*notification*/, void* data) {
    ++runs[reinterpret_cast<std::uintptr_t>(data)];
  }
  std::vector<int> runs;
};

// Thousands of registrations fill several blocks of storage; each keeps its own links there:
// withdrawn ones (by handle, by pair, with their publisher or notification) are the ones that
// stop running, their handles end, and the storage goes back to what it was.
TEST(ManyRegistrations, EachKeepsItsOwnLinksAcrossStorageBlocks) {
  constexpr int kCount = 3000;
  constexpr int kNotifications = 7;
  const std::size_t base = QOBCommand::GetAllocatedRegistrationCount();
  Counter subscriber("S");
  auto* publisherA = new QOBCommand(nullptr, "A");
  QOBCommand publisherB(nullptr, "B");
  std::vector<QOBNotification*> notifications;
  for (int k = 0; k < kNotifications; ++k) notifications.push_back(new QOBNotification(k));
  const auto method = static_cast<QOBAnalyseNotificationMethod>(&Counter::Count);
  subscriber.runs.assign(kCount, 0);
  std::vector<QOBCallback> handles;
  for (int i = 0; i < kCount; ++i) {
    QOBCommand* publisher = i % 2 == 0 ? publisherA : &publisherB;
    handles.push_back(subscriber.AddAnalyseNotificationCB(
        publisher, notifications[i % kNotifications], method,
        reinterpret_cast<void*>(static_cast<std::uintptr_t>(i))));
    ASSERT_NE(handles.back(), nullptr);
  }
  EXPECT_EQ(QOBCommand::GetAllocatedRegistrationCount(), base + kCount);

  // Every fifth by handle; then, for notification 3 and publisher B, the latest by pair.
  std::vector<bool> expected(kCount, true);
  for (int i = 0; i < kCount; i += 5) {
    subscriber.RemoveCallback(handles[i]);
    expected[i] = false;
  }
  for (int i = kCount - 1; i >= 0; --i) {
    if (expected[i] && i % 2 == 1 && i % kNotifications == 3) {
      subscriber.RemoveAnalyseNotificationCB(&publisherB, notifications[3]);
      expected[i] = false;
      break;
    }
  }
  // Notification 6 goes, with its registrations.
  delete notifications[6];
  notifications[6] = nullptr;
  for (int i = 6; i < kCount; i += kNotifications) expected[i] = false;

  for (int k = 0; k < kNotifications - 1; ++k) {
    publisherA->SendNotification(&subscriber, notifications[k]);
    publisherB.SendNotification(&subscriber, notifications[k]);
  }
  int live = 0;
  for (int i = 0; i < kCount; ++i) {
    EXPECT_EQ(subscriber.runs[i], expected[i] ? 1 : 0) << "registration " << i;
    live += expected[i] ? 1 : 0;
  }
  EXPECT_EQ(subscriber.GetCallbackCount(), live);

  // Publisher A goes, with its registrations; the handles of the withdrawn ones stay ended.
  delete publisherA;
  for (int i = 0; i < kCount; ++i)
    if (i % 2 == 0) expected[i] = false;
  live = static_cast<int>(std::count(expected.begin(), expected.end(), true));
  EXPECT_EQ(subscriber.GetCallbackCount(), live);
  for (int i = 0; i < kCount; i += 5) subscriber.RemoveCallback(handles[i]);
  EXPECT_EQ(subscriber.GetCallbackCount(), live);
  for (int i = 0; i < kCount; ++i)
    if (expected[i]) subscriber.RemoveCallback(handles[i]);
  EXPECT_EQ(subscriber.GetCallbackCount(), 0);
  EXPECT_EQ(QOBCommand::GetAllocatedRegistrationCount(), base);
  for (QOBNotification* n : notifications) delete n;
}

// The process names at most 65,536 distinct callback methods; past that a registration with a
// new method is refused with the null handle, while known methods still register and run.
// Run in a child process: the method table lives as long as the process.
/// Registers distinct methods until one is refused; 0 when that happened before 65,537 of them
/// and a known method then still registered and ran.
int FillTheMethodTable() {
  Counter subscriber("S");
  QOBCommand publisher(nullptr, "P");
  QOBNotification notification(0);
  const auto known = static_cast<QOBAnalyseNotificationMethod>(&Counter::Count);
  subscriber.runs.assign(2, 0);
  const bool first =
      subscriber.AddAnalyseNotificationCB(&publisher, &notification, known, nullptr) != nullptr;
  int accepted = 0;
  bool refused = false;
  for (std::uintptr_t k = 1; k <= 70000 && !refused; ++k) {
    // Distinct method values that are never called: even addresses, as a non-virtual member's,
    // and no adjustment.
    const std::uintptr_t words[2] = {k * 16, 0};
    QOBAnalyseNotificationMethod fake = nullptr;
    static_assert(sizeof fake == sizeof words);
    std::memcpy(&fake, words, sizeof fake);
    const QOBCallback handle =
        subscriber.AddAnalyseNotificationCB(&publisher, &notification, fake, nullptr);
    refused = handle == nullptr;
    accepted += refused ? 0 : 1;
    subscriber.RemoveCallback(handle);  // only the table fills up
  }
  const bool again =
      subscriber.AddAnalyseNotificationCB(&publisher, &notification, known,
                                          reinterpret_cast<void*>(std::uintptr_t{1})) != nullptr;
  publisher.SendNotification(&subscriber, &notification);
  const bool ran = subscriber.runs[0] == 1 && subscriber.runs[1] == 1;
  return first && refused && accepted > 60000 && accepted < 65536 && again && ran ? 0 : 1;
}

// The process names at most 65,536 distinct callback methods; past that a registration with a
// new method is refused with the null handle, while known methods still register and run.
// Run in a child process: the method table lives as long as the process.
TEST(ManyRegistrations, MethodsPastTheTableAreRefusedAndKnownOnesStillWork) {
  EXPECT_EXIT(std::exit(FillTheMethodTable()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
