// The selection set: clicks as a person makes them, one notification per change and none
// without one, and subscribers that change or delete the set while they are told.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <platform/command/QOBNotification.h>
#include <platform/object/QOBBaseUnknown.h>
#include <platform/selection/QOBSelectionSet.h>

#include <functional>
#include <string>
#include <vector>

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

// An element is its kind together with its id: Face(3) and Edge(3) are different elements, which
// the tests below rely on.
QOBModelElement Face(std::uint32_t id) { return {QOBModelElementFace, id}; }
QOBModelElement Edge(std::uint32_t id) { return {QOBModelElementEdge, id}; }
QOBModelElement Vertex(std::uint32_t id) { return {QOBModelElementVertex, id}; }
// What a click that meets no element passes in.
const QOBModelElement kNothing{};

// The host command that made the set: counts what it hears through registered callbacks and
// runs a hook inside each.
class Father : public QOBCommand {
 public:
  Father() : QOBCommand(nullptr, "Father") {}
  // Adds two registrations per set, a figure the callback counts below depend on. They end with
  // the set, so a deleted set needs no unsubscribing.
  void Subscribe(QOBSelectionSet* set) {
    AddAnalyseNotificationCB(set, set->GetSelectionChangedNotification(),
                             static_cast<QOBAnalyseNotificationMethod>(&Father::OnSelection),
                             nullptr);
    AddAnalyseNotificationCB(set, set->GetPreselectionChangedNotification(),
                             static_cast<QOBAnalyseNotificationMethod>(&Father::OnPreselection),
                             nullptr);
  }
  // The cast holds because a Father subscribes to selection sets only. The hook comes last since
  // it may delete the publisher.
  void OnSelection(QOBCommand* publisher, QOBNotification* /*notification*/, void* /*data*/) {
    heard.push_back("selection");
    if (hook) hook(static_cast<QOBSelectionSet*>(publisher), "selection");
  }
  void OnPreselection(QOBCommand* publisher, QOBNotification* /*notification*/, void* /*data*/) {
    heard.push_back("preselection");
    if (hook) hook(static_cast<QOBSelectionSet*>(publisher), "preselection");
  }
  std::vector<std::string> heard;
  // Gets the set that sent and which kind of change it was. Empty by default, and tested before
  // each call.
  std::function<void(QOBSelectionSet*, const std::string&)> hook;
};

class SelectionSetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set = new QOBSelectionSet(&father, "Selection");
    father.Subscribe(set);
  }
  // The father is a member and outlives this call, so the set goes while its father still exists.
  void TearDown() override { delete set; }
  // Checks a change's result, the selection after it and what the father heard.
  void Expect(HRESULT result, HRESULT expected, const std::vector<QOBModelElement>& selected,
              const std::vector<std::string>& heard) {
    EXPECT_EQ(result, expected);
    // Order counts: elements are expected in the order they were selected.
    EXPECT_THAT(set->GetSelected(), ElementsAreArray(selected));
    EXPECT_THAT(father.heard, ElementsAreArray(heard));
    // Leaves each check with only what was heard since the one before.
    father.heard.clear();
  }

  Father father;
  QOBSelectionSet* set = nullptr;
};

TEST_F(SelectionSetTest, TheNotificationsAreTheSetsOwnAndDistinct) {
  ASSERT_NE(set->GetSelectionChangedNotification(), nullptr);
  ASSERT_NE(set->GetPreselectionChangedNotification(), nullptr);
  EXPECT_NE(set->GetSelectionChangedNotification(), set->GetPreselectionChangedNotification());
  EXPECT_EQ(set->GetFather(), &father);
  // One registration for each of the two notifications, both made in SetUp.
  EXPECT_EQ(father.GetCallbackCount(), 2);
}

// A sequence of clicks and edits, each with what it answers, the selection after it and what
// the father heard: exactly one notification per change, none when nothing changed.
TEST_F(SelectionSetTest, ClicksAndEditsTellOncePerChange) {
  // The steps share one set, so each starts from the selection the one before left; moving or
  // removing a row changes what later rows must expect.
  struct Step {
    const char* what;
    std::function<HRESULT(QOBSelectionSet&)> run;
    HRESULT result;
    std::vector<QOBModelElement> selected;
    std::vector<std::string> heard;
  };
  const std::vector<std::string> once = {"selection"}, none = {};
  // A plain click replaces the selection and, on nothing, clears it; a toggle adds or removes one
  // element and, on nothing, keeps the rest. S_OK goes with exactly one notification and S_FALSE
  // with none. Clicking Face(9) when Edge(3) and Face(9) are selected is a change, since Edge(3)
  // goes, while clicking Face(3) when it alone is selected is not.
  const Step steps[] = {
      {"click on nothing, empty",
       [](auto& s) { return s.Click(kNothing, false); },
       S_FALSE,
       {},
       none},
      {"toggle nothing", [](auto& s) { return s.Click(kNothing, true); }, S_FALSE, {}, none},
      {"replace", [](auto& s) { return s.Click(Face(3), false); }, S_OK, {Face(3)}, once},
      {"same again", [](auto& s) { return s.Click(Face(3), false); }, S_FALSE, {Face(3)}, none},
      {"replace by edge", [](auto& s) { return s.Click(Edge(3), false); }, S_OK, {Edge(3)}, once},
      {"toggle add",
       [](auto& s) { return s.Click(Face(1), true); },
       S_OK,
       {Edge(3), Face(1)},
       once},
      {"toggle add vertex",
       [](auto& s) { return s.Click(Vertex(0), true); },
       S_OK,
       {Edge(3), Face(1), Vertex(0)},
       once},
      {"toggle nothing keeps",
       [](auto& s) { return s.Click(kNothing, true); },
       S_FALSE,
       {Edge(3), Face(1), Vertex(0)},
       none},
      {"toggle remove",
       [](auto& s) { return s.Click(Face(1), true); },
       S_OK,
       {Edge(3), Vertex(0)},
       once},
      {"add selected", [](auto& s) { return s.Add(Edge(3)); }, S_FALSE, {Edge(3), Vertex(0)}, none},
      {"add", [](auto& s) { return s.Add(Face(9)); }, S_OK, {Edge(3), Vertex(0), Face(9)}, once},
      {"add nothing",
       [](auto& s) { return s.Add(kNothing); },
       S_FALSE,
       {Edge(3), Vertex(0), Face(9)},
       none},
      {"add unknown kind",
       [](auto& s) {
         // No such kind is defined, and the set must treat the element as nothing instead of
         // storing it.
         return s.Add({static_cast<QOBModelElementKind>(9), 1});
       },
       S_FALSE,
       {Edge(3), Vertex(0), Face(9)},
       none},
      {"remove unselected",
       [](auto& s) { return s.Remove(Face(4)); },
       S_FALSE,
       {Edge(3), Vertex(0), Face(9)},
       none},
      {"remove", [](auto& s) { return s.Remove(Vertex(0)); }, S_OK, {Edge(3), Face(9)}, once},
      {"replace among many",
       [](auto& s) { return s.Click(Face(9), false); },
       S_OK,
       {Face(9)},
       once},
      {"toggle add",
       [](auto& s) { return s.Click(Edge(0), true); },
       S_OK,
       {Face(9), Edge(0)},
       once},
      {"click on nothing clears", [](auto& s) { return s.Click(kNothing, false); }, S_OK, {}, once},
      {"add again", [](auto& s) { return s.Add(Face(2)); }, S_OK, {Face(2)}, once},
      {"clear", [](auto& s) { return s.Clear(); }, S_OK, {}, once},
      {"clear empty", [](auto& s) { return s.Clear(); }, S_FALSE, {}, none},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    // The step runs while the arguments are evaluated, so Expect reads the selection and the log
    // after the change.
    Expect(step.run(*set), step.result, step.selected, step.heard);
    for (const QOBModelElement& e : step.selected) EXPECT_TRUE(set->IsSelected(e));
    // No step selects Face(4), and nothing does not count as selected even when the set is empty.
    EXPECT_FALSE(set->IsSelected(Face(4)));
    EXPECT_FALSE(set->IsSelected(kNothing));
  }
}

TEST_F(SelectionSetTest, PreselectionTellsOncePerChange) {
  EXPECT_TRUE(set->GetPreselected().IsNone());
  EXPECT_EQ(set->SetPreselected(kNothing), S_FALSE);
  EXPECT_EQ(set->SetPreselected(Edge(2)), S_OK);
  EXPECT_EQ(set->SetPreselected(Edge(2)), S_FALSE);
  // Same id, other kind: a change, and so told.
  EXPECT_EQ(set->SetPreselected(Face(2)), S_OK);
  EXPECT_EQ(set->GetPreselected(), Face(2));
  // An unknown kind counts as nothing.
  EXPECT_EQ(set->SetPreselected({static_cast<QOBModelElementKind>(-1), 2}), S_OK);
  EXPECT_TRUE(set->GetPreselected().IsNone());
  // Five calls, three changes: to Edge(2), to Face(2) and back to nothing.
  EXPECT_THAT(father.heard, ElementsAre("preselection", "preselection", "preselection"));
  EXPECT_THAT(set->GetSelected(), IsEmpty());
}

TEST_F(SelectionSetTest, ResetTellsEachKindThatChangedOnce) {
  // With nothing selected or preselected there is nothing to tell.
  set->Reset();
  EXPECT_THAT(father.heard, IsEmpty());

  set->Click(Face(1), false);
  set->Click(Face(2), true);
  // Drops what the two clicks sent, so that only the reset is measured. It removes two elements
  // and still sends one notification.
  father.heard.clear();
  set->Reset();
  EXPECT_THAT(father.heard, ElementsAre("selection"));

  // The selection is empty since the last reset, so only the preselection changes this time.
  set->SetPreselected(Edge(1));
  father.heard.clear();
  set->Reset();
  EXPECT_THAT(father.heard, ElementsAre("preselection"));

  set->SetPreselected(Edge(1));
  set->Add(Vertex(4));
  father.heard.clear();
  set->Reset();
  // The preselection is told first; the cases that delete the set during Reset depend on this
  // order.
  EXPECT_THAT(father.heard, ElementsAre("preselection", "selection"));
  EXPECT_TRUE(set->GetPreselected().IsNone());
  EXPECT_THAT(set->GetSelected(), IsEmpty());
  EXPECT_FALSE(set->IsSelected(Vertex(4)));
}

// The subscriber sees the new state when it is told, and may change the selection again.
TEST_F(SelectionSetTest, ACallbackSeesTheChangeAndMayChangeItAgain) {
  std::vector<std::vector<QOBModelElement>> seen;
  father.hook = [&](QOBSelectionSet* s, const std::string& what) {
    if (what != "selection") return;
    seen.push_back(s->GetSelected());
    // The nested Add sends again before this call returns. The second time the selection holds two
    // elements, the condition fails and the recursion ends, giving {1} and then {1, 2}.
    if (s->GetSelected().size() == 1 && s->GetSelected()[0] == Face(1)) s->Add(Face(2));
  };
  EXPECT_EQ(set->Click(Face(1), false), S_OK);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_THAT(seen[0], ElementsAre(Face(1)));
  EXPECT_THAT(seen[1], ElementsAre(Face(1), Face(2)));
  EXPECT_THAT(set->GetSelected(), ElementsAre(Face(1), Face(2)));
}

// A callback that ends the set inside its own notification: under ASan any use of the set's
// members after the send is a heap-use-after-free.
TEST_F(SelectionSetTest, DeleteSelfInCallback) {
  // prepare, which may be null, brings the set to its starting state before the deleting hook is
  // in place; change is the call during which the set is deleted.
  struct Case {
    const char* what;
    const char* deleteOn;
    std::function<void(QOBSelectionSet&)> prepare, change;
    std::vector<std::string> heard;
  };
  const Case cases[] = {
      {"click", "selection", nullptr, [](auto& s) { s.Click(Face(1), false); }, {"selection"}},
      {"toggle add", "selection", nullptr, [](auto& s) { s.Click(Face(1), true); }, {"selection"}},
      {"toggle remove",
       "selection",
       [](auto& s) { s.Add(Face(1)); },
       [](auto& s) { s.Click(Face(1), true); },
       {"selection"}},
      {"clear",
       "selection",
       [](auto& s) { s.Add(Face(1)); },
       [](auto& s) { s.Clear(); },
       {"selection"}},
      {"pre-selection",
       "preselection",
       nullptr,
       [](auto& s) { s.SetPreselected(Edge(1)); },
       {"preselection"}},
      // Reset stops after the first send when that send deleted the set.
      {"reset, deleted on the first",
       "preselection",
       [](auto& s) {
         s.SetPreselected(Edge(1));
         s.Add(Face(1));
       },
       [](auto& s) { s.Reset(); },
       {"preselection"}},
      {"reset, deleted on the second",
       "selection",
       [](auto& s) {
         s.SetPreselected(Edge(1));
         s.Add(Face(1));
       },
       [](auto& s) { s.Reset(); },
       {"preselection", "selection"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto* victim = new QOBSelectionSet(&father, "Victim");
    father.Subscribe(victim);
    if (c.prepare) c.prepare(*victim);
    // Forgets what prepare raised, so the log holds only what change sent.
    father.heard.clear();
    bool deleted = false;
    father.hook = [&](QOBSelectionSet* s, const std::string& what) {
      // Acts on the victim alone, and once: the flag keeps a further notification from deleting it
      // again.
      if (what == c.deleteOn && s == victim && !deleted) {
        deleted = true;
        delete s;
      }
    };
    // The victim is gone when this returns, so nothing after it may use the pointer.
    c.change(*victim);
    // The hook refers to locals of this iteration and must not outlive them.
    father.hook = nullptr;
    EXPECT_TRUE(deleted);
    EXPECT_THAT(father.heard, ElementsAreArray(c.heard));
    father.heard.clear();
  }
  // The victims' registrations went with them.
  EXPECT_EQ(father.GetCallbackCount(), 2);
}

// A set with no father keeps its state and sends to no one.
TEST(SelectionSet, WithoutAFatherHoldsTheSelection) {
  QOBSelectionSet set(nullptr, "Alone");
  // The result says whether the selection changed, not whether anyone was told.
  EXPECT_EQ(set.Click(Face(1), false), S_OK);
  EXPECT_EQ(set.Click(Face(2), true), S_OK);
  EXPECT_THAT(set.GetSelected(), ElementsAre(Face(1), Face(2)));
}

// When the notifications cannot be allocated the set is still made, the getters return null
// and changes send nothing (LeakSanitizer checks nothing is left behind).
TEST(SelectionSet, WithoutMemoryForItsNotificationsSendsNothing) {
  // The first allocation is the selection notification's and the second the preselection's, so
  // each round leaves exactly one of them null.
  for (const int failing : {1, 2}) {
    SCOPED_TRACE(failing);
    Father father;
    QOBAllocationFailure::FailAt(failing);
    QOBSelectionSet set(&father, "Poor");  // on the stack: the failing allocation is its own
    // Ends the failure before anything else allocates: only the set's constructor is meant to meet
    // it.
    QOBAllocationFailure::Reset();
    EXPECT_EQ(set.GetSelectionChangedNotification() == nullptr, failing == 1);
    EXPECT_EQ(set.GetPreselectionChangedNotification() == nullptr, failing == 2);
    // One of the two registrations is made with a null notification, and must lead to no callback.
    father.Subscribe(&set);
    EXPECT_EQ(set.Click(Face(1), false), S_OK);
    EXPECT_EQ(set.SetPreselected(Face(1)), S_OK);
    // Both changes succeed, but only the kind whose notification exists is heard: with the first
    // allocation failing, that is the preselection.
    EXPECT_THAT(father.heard, ElementsAre(failing == 1 ? "preselection" : "selection"));
    EXPECT_THAT(set.GetSelected(), ElementsAre(Face(1)));
  }
}

}  // namespace
