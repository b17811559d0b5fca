// Keyboard focus over a viewer: reading order, what it skips, passing the focus on when the
// scene changes, activation through the click path, and one notification per change.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <platform/command/QOBCleaner.h>
#include <platform/command/QOBNotification.h>
#include <platform/toolkit/QOBVidCtlPushButton.h>
#include <platform/toolkit/QOBVidLayGrid.h>
#include <platform/viewer/QOBVidLay2DSyncToViewpointConstraints.h>
#include <platform/viewer/QOBVizFocus.h>
#include <platform/viewer/QOBVizPointer.h>
#include <platform/viewer/QOBVizViewer.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

// Records what reaches it as "<event> <publisher>": the controls' pointer notifications, a
// pusher's push, and the focus's change as "focus <focused control or nothing>". Runs a hook
// after each one.
class Recorder : public QOBCommand {
 public:
  Recorder() : QOBCommand(nullptr, "Recorder") {}
  std::vector<std::string> log;
  QOBVizFocus* focus = nullptr;
  std::function<void(const std::string& event)> hook;

 protected:
  int AnalyseNotification(QOBCommand* publisher, QOBNotification* notification) override {
    static const std::map<std::string, std::string> kEvents = {
        {"QOBVidMouseEntryNotification", "entry"},
        {"QOBVidMouseMoveOverNotification", "move"},
        {"QOBVidMouseLeaveNotification", "leave"},
        {"QOBVidClickNotification", "click"},
        {"QOBNotification", "push"}};
    std::string entry;
    if (focus != nullptr && notification == focus->GetFocusChangedNotification()) {
      const QOBVidCtlButton* focused = focus->GetFocused();
      entry =
          std::string("focus ") + (focused != nullptr ? focused->GetName().ConvertToChar() : "-");
    } else {
      entry = kEvents.at(notification->IsA()) + " " + publisher->GetName().ConvertToChar();
    }
    log.push_back(entry);
    if (hook) hook(entry);
    return 1;
  }
};

// The father of one control, shaped as a push button of the library is: on the control's click
// it sends its own push notification, then the click, on to its father.
class Pusher : public QOBCommand {
 public:
  Pusher(QOBCommand* father, const std::string& name) : QOBCommand(father, name.c_str()) {}
  ~Pusher() override { _push->Release(); }
  Pusher(const Pusher&) = delete;
  Pusher& operator=(const Pusher&) = delete;

  void Listen(QOBVidCtlButton* control) {
    AddAnalyseNotificationCB(control, control->GetClickNotification(),
                             static_cast<QOBAnalyseNotificationMethod>(&Pusher::OnClick), nullptr);
  }

 private:
  void OnClick(QOBCommand*, QOBNotification* click, void*) {
    SendNotification(GetFather(), _push);
    SendNotification(GetFather(), click);
  }
  QOBNotification* _push = new QOBNotification(0);
};

// A synchronised grid whose push-button controls, 100 x 40 each, stand one under the other.
struct Panel {
  QOBVidLayGrid* grid = nullptr;
  std::vector<QOBVidCtlPushButton*> controls;
};

// The default camera puts the origin on the viewport's centre, (400, 300); a panel whose
// connection point is (dx, dy) has its top-left corner at (400 + dx, 300 + dy).
class VizFocusTest : public ::testing::Test {
 public:
  void SetUp() override { recorder.focus = focus; }
  void TearDown() override {
    recorder.hook = nullptr;
    recorder.focus = nullptr;
    delete focus;
    DropAll();
    QOBTransaction::End();
    pushers.clear();
    delete viewer;
  }

  // A panel named `name` with one control per entry of `controls` (by default one named as
  // the panel).
  Panel& Add(const std::string& name, float dx, float dy, std::vector<std::string> controls = {},
             const QOBMathPointf& anchor = QOBMathPointf(0, 0, 0)) {
    if (controls.empty()) controls.push_back(name);
    Panel panel;
    panel.grid = new QOBVidLayGrid(nullptr, (name + "Grid").c_str());
    for (std::size_t row = 0; row < controls.size(); ++row) {
      pushers.push_back(std::make_unique<Pusher>(&recorder, controls[row]));
      const unsigned char enabled = 1;
      auto* control = new QOBVidCtlPushButton(pushers.back().get(), controls[row].c_str(), enabled);
      control->SetDimension(QOBMathPoint2Df(100.0f, 40.0f));
      pushers.back()->Listen(control);
      panel.grid->SetConstraints(
          control, QOBVidLayGridConstraints(static_cast<int>(row), 0, 1, 1, 1, 1, 1, 1));
      panel.controls.push_back(control);
    }
    QOBVidLay2DSyncToViewpointConstraints c;
    c.SetAnchorPoint(anchor);
    c.SetConnectionPoint(QOBMathPoint2Df(dx, dy));
    QOBVidAddWidgetSyncWithViewpoint(panel.grid, c, viewer);
    return panels[name] = panel;
  }
  // Asks the panel's grid and controls to go at the end of the transaction.
  void Drop(Panel& panel) {
    if (panel.grid != nullptr) panel.grid->RequestDelayedDestruction();
    for (QOBVidCtlPushButton* control : panel.controls) control->RequestDelayedDestruction();
    panel = Panel{};
  }
  void DropAll() {
    for (auto& [name, panel] : panels) Drop(panel);
    panels.clear();
  }
  QOBVidCtlPushButton* Control(const std::string& panel) { return panels.at(panel).controls[0]; }

  static std::string Name(const QOBVidCtlButton* control) {
    return control != nullptr ? control->GetName().ConvertToChar() : "";
  }
  std::string Focused() const { return Name(focus->GetFocused()); }
  // The names Next visits from nothing, until it answers S_FALSE.
  std::vector<std::string> WalkForward() {
    focus->Clear();
    std::vector<std::string> seen;
    for (int guard = 0; guard < 100 && focus->Next() == S_OK; ++guard) seen.push_back(Focused());
    return seen;
  }
  std::vector<std::string> WalkBackward() {
    focus->Clear();
    std::vector<std::string> seen;
    for (int guard = 0; guard < 100 && focus->Previous() == S_OK; ++guard)
      seen.push_back(Focused());
    return seen;
  }
  std::size_t FocusNotifications() const {
    std::size_t count = 0;
    for (const std::string& entry : recorder.log) count += entry.rfind("focus ", 0) == 0 ? 1 : 0;
    return count;
  }

  QOBVizViewer* viewer = new QOBVizViewer(800, 600);
  Recorder recorder;
  QOBVizFocus* focus = new QOBVizFocus(&recorder, "Focus", viewer);
  std::vector<std::unique_ptr<Pusher>> pushers;
  std::map<std::string, Panel> panels;
};

// Layouts, added in the order listed, and the reading order they give.
struct PanelAt {
  const char* name;
  float dx, dy;
  std::vector<std::string> controls;
};
struct OrderCase {
  const char* name;
  std::vector<PanelAt> panels;
  std::vector<std::string> order;
};

const OrderCase kOrderCases[] = {
    {"RowLeftToRight", {{"C", 250, 0, {}}, {"A", -250, 0, {}}, {"B", 0, 0, {}}}, {"A", "B", "C"}},
    {"ColumnTopToBottom",
     {{"B", 0, 0, {}}, {"C", 0, 100, {}}, {"A", 0, -100, {}}},
     {"A", "B", "C"}},
    {"GridRowsThenColumns",
     {{"BR", 150, 100, {}}, {"BL", -150, 100, {}}, {"TR", 150, 0, {}}, {"TL", -150, 0, {}}},
     {"TL", "TR", "BL", "BR"}},
    {"TopEdgeWinsOverLeftEdge", {{"Low", -300, 1, {}}, {"High", 250, 0, {}}}, {"High", "Low"}},
    {"SameEdgesGoInSynchronisationOrder",
     {{"First", 0, 0, {}}, {"Second", 0, 0, {}}, {"Third", 0, 0, {}}},
     {"First", "Second", "Third"}},
    {"OverlappingLowerOneReadsLater",
     {{"Over", 50, 10, {}}, {"Under", 0, 0, {}}},
     {"Under", "Over"}},
    {"OverlappingOnOneRowByLeftEdge",
     {{"Right", 30, 0, {}}, {"Left", 0, 0, {}}},
     {"Left", "Right"}},
    {"ControlsOfOnePanelInterleaveWithOthers",
     {{"Tall", 0, 0, {"Top", "Bottom"}}, {"Side", 200, 20, {}}},
     {"Top", "Side", "Bottom"}},
};

TEST_F(VizFocusTest, NextAndPreviousFollowReadingOrderAndStopAtTheEnds) {
  for (const OrderCase& c : kOrderCases) {
    SCOPED_TRACE(c.name);
    for (const PanelAt& p : c.panels) Add(p.name, p.dx, p.dy, p.controls);
    std::vector<std::string> order;
    for (const QOBVizPointerTarget& t : QOBVizFocus::Order(*viewer))
      order.push_back(Name(t.control));
    EXPECT_THAT(order, ElementsAreArray(c.order));
    EXPECT_THAT(WalkForward(), ElementsAreArray(c.order));
    EXPECT_EQ(focus->GetFocused(), nullptr);  // Next past the last control focuses nothing
    EXPECT_THAT(WalkBackward(), ElementsAreArray(c.order.rbegin(), c.order.rend()));
    EXPECT_EQ(focus->GetFocused(), nullptr);
    EXPECT_THAT(WalkForward(), ElementsAreArray(c.order));  // the same again while nothing moves
    DropAll();
    QOBTransaction::End();
  }
}

TEST_F(VizFocusTest, ManyControlsWithEqualEdgesKeepTheirSynchronisationOrder) {
  // Enough of them that a sort which is not stable would reorder some; a second row in
  // between, added in turn, must not disturb either row.
  std::vector<std::string> first, second;
  for (int i = 0; i < 40; ++i) {
    const std::string name = "P" + std::to_string(i);
    Add(name, 0, i % 2 == 0 ? 0.0f : 50.0f);
    (i % 2 == 0 ? first : second).push_back(name);
  }
  first.insert(first.end(), second.begin(), second.end());
  EXPECT_THAT(WalkForward(), ElementsAreArray(first));
}

// B, between A and C on one row, taken out of reach in one way each.
struct SkipCase {
  const char* name;
  std::function<void(VizFocusTest&, QOBVizViewer*)> addB;
};

TEST_F(VizFocusTest, FocusSkipsWhatThePointerCannotReach) {
  const SkipCase cases[] = {
      {"HiddenWidget",
       [](VizFocusTest& t, QOBVizViewer*) { t.Add("B", 0, 0).grid->SetVisibleFlag(0); }},
      {"HiddenControl",
       [](VizFocusTest& t, QOBVizViewer*) { t.Add("B", 0, 0).controls[0]->SetVisibleFlag(0); }},
      {"WidgetAskedToGo",
       [](VizFocusTest& t, QOBVizViewer*) { t.Add("B", 0, 0).grid->RequestDelayedDestruction(); }},
      {"NotSynchronised",
       [](VizFocusTest& t, QOBVizViewer* v) {
         QOBVidRemoveWidgetSyncWithViewpoint(t.Add("B", 0, 0).grid, {}, v);
       }},
      {"BehindTheCamera",
       [](VizFocusTest& t, QOBVizViewer*) { t.Add("B", 0, 0, {}, QOBMathPointf(0, 0, 2000)); }},
      {"InertEdgeIndicator",
       [](VizFocusTest& t, QOBVizViewer* v) {
         v->SetIndicatorMode(QOBVizIndicatorsInert);
         t.Add("B", 0, 0, {}, QOBMathPointf(5000, 0, 0));
       }},
  };
  for (const SkipCase& c : cases) {
    SCOPED_TRACE(c.name);
    Add("A", -250, 0);
    c.addB(*this, viewer);
    Add("C", 250, 0);
    EXPECT_THAT(WalkForward(), ElementsAre("A", "C"));
    EXPECT_EQ(focus->Focus(Control("B")), E_FAIL);
    EXPECT_EQ(focus->GetFocused(), nullptr);
    DropAll();
    QOBTransaction::End();
    viewer->SetIndicatorMode(QOBVizIndicatorsOff);
  }
}

// A, B, C on one row (or X, Y, Z at one place); the focused one is hidden, then one call.
enum class Then { Update, Next, Previous };
struct PassCase {
  const char* name;
  bool samePlace;
  const char* focused;
  Then then;
  HRESULT result;
  const char* after;  // "" for nothing
};

const PassCase kPassCases[] = {
    {"UpdatePassesToTheNext", false, "B", Then::Update, S_OK, "C"},
    {"UpdateFromTheLastLeavesNothing", false, "C", Then::Update, S_OK, ""},
    {"NextGoesOnFromWhereItWas", false, "B", Then::Next, S_OK, "C"},
    {"PreviousGoesBackFromWhereItWas", false, "B", Then::Previous, S_OK, "A"},
    {"PreviousFromTheFirstLeavesNothing", false, "A", Then::Previous, S_FALSE, ""},
    {"UpdateAmongEqualEdgesKeepsTheirOrder", true, "Y", Then::Update, S_OK, "Z"},
    {"PreviousAmongEqualEdgesKeepsTheirOrder", true, "Y", Then::Previous, S_OK, "X"},
};

TEST_F(VizFocusTest, AFocusedWidgetThatIsHiddenPassesTheFocusOn) {
  for (const PassCase& c : kPassCases) {
    SCOPED_TRACE(c.name);
    if (c.samePlace) {
      for (const char* name : {"X", "Y", "Z"}) Add(name, 0, 0);
    } else {
      Add("A", -250, 0);
      Add("B", 0, 0);
      Add("C", 250, 0);
    }
    ASSERT_EQ(focus->Focus(Control(c.focused)), S_OK);
    panels[c.focused].grid->SetVisibleFlag(0);
    EXPECT_EQ(Focused(), c.focused);  // until the focus looks again
    recorder.log.clear();
    HRESULT result = E_FAIL;
    switch (c.then) {
      case Then::Update:
        result = focus->Update();
        break;
      case Then::Next:
        result = focus->Next();
        break;
      case Then::Previous:
        result = focus->Previous();
        break;
    }
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(Focused(), c.after);
    EXPECT_THAT(recorder.log, ElementsAre(std::string("focus ") + (*c.after ? c.after : "-")));
    EXPECT_EQ(focus->Update(), S_FALSE);  // settled
    focus->Clear();
    recorder.log.clear();
    DropAll();
    QOBTransaction::End();
  }
}

TEST_F(VizFocusTest, AFocusedControlThatMovesKeepsTheFocus) {
  Add("A", -250, 0);
  Add("B", 0, 0);
  ASSERT_EQ(focus->Focus(Control("B")), S_OK);
  viewer->Pan(300.0, 0.0);  // both move left; B stays reachable
  recorder.log.clear();
  EXPECT_EQ(focus->Update(), S_FALSE);
  EXPECT_EQ(Focused(), "B");
  EXPECT_EQ(focus->Previous(), S_OK);
  EXPECT_EQ(Focused(), "A");
  EXPECT_THAT(recorder.log, ElementsAre("focus A"));
}

// Activation and a pointer click over the same control: what the father hears, in order.
TEST_F(VizFocusTest, ActivateRaisesWhatAPointerClickRaisesInTheSameOrder) {
  for (const bool enabled : {true, false}) {
    SCOPED_TRACE(enabled ? "enabled" : "disabled");
    Add("A", 0, 0);
    Control("A")->SetEnabled(enabled);
    QOBVizPointer pointer(viewer);
    pointer.Move(QOBMathPoint2Df(450, 320));  // already over it: the click alone
    recorder.log.clear();
    pointer.Click(QOBMathPoint2Df(450, 320));
    const std::vector<std::string> clicked = recorder.log;
    pointer.Move(QOBMathPoint2Df(10, 10));
    const QOBVidState restingLook = Control("A")->GetVisualState();

    ASSERT_EQ(focus->Next(), S_OK);
    recorder.log.clear();
    EXPECT_EQ(focus->Activate(), S_OK);
    EXPECT_EQ(recorder.log, clicked);
    // The pointer is elsewhere: the control does not take the hovered look or believe the
    // pointer is over it.
    EXPECT_EQ(Control("A")->GetVisualState(), restingLook);
    EXPECT_FALSE(Control("A")->IsPointerOver());
    if (enabled) {
      EXPECT_THAT(clicked, ElementsAre("push A", "click A"));
    } else {
      EXPECT_THAT(clicked, IsEmpty());
    }
    EXPECT_EQ(Focused(), "A");  // activation leaves the focus where it is
    recorder.log.clear();
    focus->Clear();
    DropAll();
    QOBTransaction::End();
  }
}

TEST_F(VizFocusTest, ActivateReachesNothingWhenTheFocusedControlIsOutOfReach) {
  Add("A", 0, 0);
  EXPECT_EQ(focus->Activate(), S_FALSE);  // nothing focused
  ASSERT_EQ(focus->Next(), S_OK);
  panels["A"].grid->SetVisibleFlag(0);
  recorder.log.clear();
  EXPECT_EQ(focus->Activate(), S_FALSE);
  EXPECT_THAT(recorder.log, IsEmpty());
}

// The focused control is freed at the end of the transaction; under AddressSanitizer any touch
// of it afterwards is reported.
TEST_F(VizFocusTest, AFreedFocusedControlIsNeverTouched) {
  Add("A", -250, 0);
  Add("B", 0, 0);
  ASSERT_EQ(focus->Focus(Control("A")), S_OK);
  Drop(panels["A"]);
  QOBTransaction::End();
  EXPECT_EQ(focus->GetFocused(), nullptr);
  recorder.log.clear();
  EXPECT_EQ(focus->Activate(), S_FALSE);
  EXPECT_THAT(recorder.log, IsEmpty());
  EXPECT_EQ(focus->Update(), S_OK);  // on to the control that followed it
  EXPECT_EQ(Focused(), "B");
  EXPECT_THAT(recorder.log, ElementsAre("focus B"));
}

TEST_F(VizFocusTest, AControlMadeWhereAFreedOneWasIsNotFocusedByMistake) {
  // The new control may well get the freed one's memory; the focus must not take it for the old.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    Add("A", 0, 0);
    ASSERT_EQ(focus->Next(), S_OK);
    Drop(panels["A"]);
    QOBTransaction::End();
    Add("A", 0, 0);
    recorder.log.clear();
    EXPECT_EQ(focus->GetFocused(), nullptr);
    EXPECT_EQ(focus->Activate(), S_FALSE);
    EXPECT_THAT(recorder.log, IsEmpty());
    EXPECT_EQ(focus->Update(), S_OK);  // the new control stands where the old one stood
    EXPECT_EQ(focus->GetFocused(), Control("A"));
    EXPECT_EQ(focus->Clear(), S_OK);
    DropAll();
    QOBTransaction::End();
  }
}

// Each call, in turn, and the focus notifications it adds.
TEST_F(VizFocusTest, OneNotificationPerChangeAndNoneWhenNothingChanges) {
  Add("A", -250, 0);
  Add("B", 0, 0);
  struct Step {
    const char* name;
    std::function<HRESULT(QOBVizFocus&)> call;
    HRESULT result;
    std::size_t notifications;
    const char* focused;
  };
  const Step steps[] = {
      {"UpdateWithNothing", [](QOBVizFocus& f) { return f.Update(); }, S_FALSE, 0, ""},
      {"ClearWithNothing", [](QOBVizFocus& f) { return f.Clear(); }, S_FALSE, 0, ""},
      {"NextToTheFirst", [](QOBVizFocus& f) { return f.Next(); }, S_OK, 1, "A"},
      {"FocusTheFocused", [this](QOBVizFocus& f) { return f.Focus(Control("A")); }, S_FALSE, 0,
       "A"},
      {"UpdateStill", [](QOBVizFocus& f) { return f.Update(); }, S_FALSE, 0, "A"},
      {"ActivateKeepsIt", [](QOBVizFocus& f) { return f.Activate(); }, S_OK, 0, "A"},
      {"NextToTheLast", [](QOBVizFocus& f) { return f.Next(); }, S_OK, 1, "B"},
      {"NextPastTheEnd", [](QOBVizFocus& f) { return f.Next(); }, S_FALSE, 1, ""},
      {"PreviousFromNothingToTheLast", [](QOBVizFocus& f) { return f.Previous(); }, S_OK, 1, "B"},
      {"FocusAnother", [this](QOBVizFocus& f) { return f.Focus(Control("A")); }, S_OK, 1, "A"},
      {"FocusNull", [](QOBVizFocus& f) { return f.Focus(nullptr); }, E_FAIL, 0, "A"},
      {"PreviousPastTheStart", [](QOBVizFocus& f) { return f.Previous(); }, S_FALSE, 1, ""},
      {"NextAgain", [](QOBVizFocus& f) { return f.Next(); }, S_OK, 1, "A"},
      {"Clear", [](QOBVizFocus& f) { return f.Clear(); }, S_OK, 1, ""},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    const std::size_t before = FocusNotifications();
    EXPECT_EQ(s.call(*focus), s.result);
    EXPECT_EQ(FocusNotifications() - before, s.notifications);
    EXPECT_EQ(Focused(), s.focused);
  }
}

TEST_F(VizFocusTest, AnEmptyViewOrNoViewerFocusesNothing) {
  EXPECT_EQ(focus->Next(), S_FALSE);
  EXPECT_EQ(focus->Previous(), S_FALSE);
  EXPECT_EQ(focus->Update(), S_FALSE);
  EXPECT_EQ(focus->Activate(), S_FALSE);
  EXPECT_THAT(recorder.log, IsEmpty());

  Add("A", 0, 0);
  QOBVizFocus lost(&recorder, "Lost", nullptr);
  EXPECT_EQ(lost.Next(), E_FAIL);
  EXPECT_EQ(lost.Previous(), E_FAIL);
  EXPECT_EQ(lost.Focus(Control("A")), E_FAIL);
  EXPECT_EQ(lost.Activate(), E_FAIL);
  EXPECT_EQ(lost.Update(), E_FAIL);
  EXPECT_EQ(lost.Clear(), S_FALSE);
  EXPECT_EQ(lost.GetFocused(), nullptr);
  EXPECT_THAT(recorder.log, IsEmpty());
}

// Callbacks that end the focus, or the focused control, while the focus calls out.
TEST_F(VizFocusTest, AFatherThatDeletesTheFocusInItsCallbackEndsNothingElse) {
  Add("A", 0, 0);
  int heard = 0;
  struct Father : QOBCommand {
    Father() : QOBCommand(nullptr, "Father") {}
    QOBVizFocus* victim = nullptr;
    int* heard = nullptr;
    void OnChange(QOBCommand*, QOBNotification*, void*) {
      ++*heard;
      delete victim;
    }
  } father;
  father.heard = &heard;
  father.victim = new QOBVizFocus(&father, "Victim", viewer);
  father.AddAnalyseNotificationCB(father.victim, father.victim->GetFocusChangedNotification(),
                                  static_cast<QOBAnalyseNotificationMethod>(&Father::OnChange),
                                  nullptr);
  EXPECT_EQ(father.victim->Next(), S_OK);
  EXPECT_EQ(heard, 1);
  EXPECT_EQ(father.GetCallbackCount(), 0);  // the registration went with the focus
}

TEST_F(VizFocusTest, AClickThatDeletesTheFocusAndClosesThePanelLeavesNothingBehind) {
  Add("A", 0, 0);
  ASSERT_EQ(focus->Next(), S_OK);
  recorder.hook = [this](const std::string& entry) {
    if (entry != "click A") return;
    recorder.focus = nullptr;
    delete focus;
    focus = nullptr;
    DropAll();
  };
  QOBVizFocus* activating = focus;
  EXPECT_EQ(activating->Activate(), S_OK);
  EXPECT_EQ(focus, nullptr);
  QOBTransaction::End();
  EXPECT_THAT(recorder.log, ElementsAre("focus A", "push A", "click A"));
}

}  // namespace
