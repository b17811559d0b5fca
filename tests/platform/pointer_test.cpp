// Pointer input over a viewer: hit-testing the synchronised widgets' controls, hover tracking,
// capture, and delivery that survives widgets being destroyed by the callbacks it runs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <platform/command/QOBCleaner.h>
#include <platform/toolkit/QOBVidCtlPushButton.h>
#include <platform/toolkit/QOBVidLayGrid.h>
#include <platform/viewer/QOBVidLay2DSyncToViewpointConstraints.h>
#include <platform/viewer/QOBVizPointer.h>
#include <platform/viewer/QOBVizScene.h>
#include <platform/viewer/QOBVizViewer.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

// Records what the controls raise as "<event> <control>", and runs a hook after each one.
class Recorder : public QOBCommand {
 public:
  // Has no father of its own; the controls are made with the recorder as their father, which is
  // how their notifications reach AnalyseNotification.
  Recorder() : QOBCommand(nullptr, "Recorder") {}
  std::vector<std::string> log;
  // May be empty, and is tested before each call. It may destroy controls, the publisher included.
  std::function<void(const std::string& event, const std::string& control)> hook;

 protected:
  int AnalyseNotification(QOBCommand* publisher, QOBNotification* notification) override {
    static const std::map<std::string, std::string> kEvents = {
        {"QOBVidMouseEntryNotification", "entry"},
        {"QOBVidMouseMoveOverNotification", "move"},
        {"QOBVidMouseLeaveNotification", "leave"},
        {"QOBVidClickNotification", "click"}};
    // at() throws on a notification the table does not list, so an unexpected kind fails the test
    // instead of going unrecorded.
    const std::string event = kEvents.at(notification->IsA());
    // Both strings are copies, so a hook that frees the publisher still holds valid arguments.
    const std::string control = publisher->GetName().ConvertToChar();
    log.push_back(event + " " + control);
    // Runs last: the event is already in the log when the hook acts, and the publisher is not
    // touched after it.
    if (hook) hook(event, control);
    return 1;
  }
};

// A at (400, 300) 100 x 40; B at (600, 300) 100 x 40; (100, 100) is over nothing.
constexpr float kAx = 450, kAy = 320, kBx = 650, kBy = 320, kNox = 100, kNoy = 100;

// A synchronised grid holding one push-button control, the way a host builds a panel.
struct Panel {
  // Null in either field means that object is gone or was not made, and Drop skips it.
  QOBVidLayGrid* grid = nullptr;
  QOBVidCtlPushButton* control = nullptr;
};

// The default camera looks at the origin from (0, 0, 1000): the origin projects on the
// viewport's centre, (400, 300).
class VizPointerTest : public ::testing::Test {
 protected:
  // The pointer goes first, while the viewer and the controls it may refer to still exist. Drop
  // only asks for destruction, so the transaction has to end to free the widgets, and the viewer
  // they are synchronised with is deleted after them.
  void TearDown() override {
    pointer.reset();
    for (auto& [name, panel] : panels) Drop(panel);
    QOBTransaction::End();
    delete viewer;
  }

  // Builds a panel whose top left corner lies at the anchor's projection plus the connection
  // point: with the default anchor, (200, 0) puts it at (600, 300). The reference returned points
  // into the map and stays valid while other names are added. Reusing a name overwrites its entry
  // without dropping the old widgets, so callers drop the old panel first.
  Panel& Add(const std::string& name, const QOBMathPointf& anchor = QOBMathPointf(0, 0, 0),
             const QOBMathPoint2Df& connection = QOBMathPoint2Df(0, 0)) {
    Panel panel;
    panel.grid = new QOBVidLayGrid(nullptr, (name + "Grid").c_str());
    const unsigned char enabled = 1;
    panel.control = new QOBVidCtlPushButton(&recorder, name.c_str(), enabled);
    // The size and the cell are set before the grid is handed to the viewer, because a later
    // change of layout shows only once the grid is placed again.
    panel.control->SetDimension(QOBMathPoint2Df(100.0f, 40.0f));
    panel.grid->SetConstraints(panel.control, QOBVidLayGridConstraints(0, 0, 1, 1, 1, 1, 1, 1));
    QOBVidLay2DSyncToViewpointConstraints c;
    c.SetAnchorPoint(anchor);
    c.SetConnectionPoint(connection);
    // The order of these calls matters to the tests: where panels overlap, the one added last is
    // hit.
    QOBVidAddWidgetSyncWithViewpoint(panel.grid, c, viewer);
    return panels[name] = panel;
  }
  // Asks the panel's grid and control to go at the end of the transaction.
  void Drop(Panel& panel) {
    // The objects stay in memory until QOBTransaction::End, so this can be called from inside a
    // control's own callback. Hit-testing passes them over from the request on.
    if (panel.grid != nullptr) panel.grid->RequestDelayedDestruction();
    if (panel.control != nullptr) panel.control->RequestDelayedDestruction();
    // Emptying the panel makes a second Drop do nothing, as when a hook has dropped it and
    // TearDown comes round again.
    panel = Panel{};
  }
  // Asks the static hit test directly, so no hover changes and nothing is raised. An empty string
  // stands for no control, as in the tables below.
  std::string Hit(float x, float y) const {
    const QOBVidCtlButton* hit = QOBVizPointer::HitTest(*viewer, QOBMathPoint2Df(x, y));
    return hit != nullptr ? hit->GetName().ConvertToChar() : "";
  }
  static std::string Name(const QOBVidCtlButton* control) {
    return control != nullptr ? control->GetName().ConvertToChar() : "";
  }

  // Declared before the pointer, whose initialiser takes it. Its 800 x 600 size is what puts the
  // projected origin at (400, 300).
  QOBVizViewer* viewer = new QOBVizViewer(800, 600);
  std::unique_ptr<QOBVizPointer> pointer = std::make_unique<QOBVizPointer>(viewer);
  // The controls have this as their father, so TearDown must free them before the fixture's
  // members are destroyed.
  Recorder recorder;
  std::map<std::string, Panel> panels;
};

TEST_F(VizPointerTest, TargetsAreTheShownControlsLaidOutInTheirPlacedWidgets) {
  Add("A");
  // The connection point shifts the rectangle from the projected anchor: 400 - 150 = 250 and 300 -
  // 100 = 200, the corner checked below.
  Add("B", QOBMathPointf(0, 0, 0), QOBMathPoint2Df(-150.0f, -100.0f));
  const std::vector<QOBVizPointerTarget> targets = QOBVizPointer::Targets(*viewer);
  // Stops the test on a wrong count, since the lines below index both entries. Targets come in the
  // order the widgets were added.
  ASSERT_EQ(targets.size(), 2u);
  EXPECT_EQ(targets[0].control, panels["A"].control);
  EXPECT_EQ(targets[0].widget, panels["A"].grid);
  EXPECT_FLOAT_EQ(targets[0].rect.x, 400.0f);
  EXPECT_FLOAT_EQ(targets[0].rect.y, 300.0f);
  EXPECT_FLOAT_EQ(targets[0].rect.width, 100.0f);
  EXPECT_FLOAT_EQ(targets[0].rect.height, 40.0f);
  EXPECT_EQ(targets[1].control, panels["B"].control);
  EXPECT_FLOAT_EQ(targets[1].rect.x, 250.0f);
  EXPECT_FLOAT_EQ(targets[1].rect.y, 200.0f);
}

TEST_F(VizPointerTest, ControlsInANestedGridAreReached) {
  Panel& outer = Add("Outer");
  auto* inner = new QOBVidLayGrid(nullptr, "Inner");
  const unsigned char enabled = 1;
  auto* nested = new QOBVidCtlPushButton(&recorder, "Nested", enabled);
  nested->SetDimension(QOBMathPoint2Df(60.0f, 30.0f));
  inner->SetConstraints(nested, QOBVidLayGridConstraints(0, 0, 1, 1, 1, 1, 1, 1));
  // Row 1 begins 40 pixels down, so the nested control covers x from 400 to 460 and y from 340 to
  // 370.
  outer.grid->SetConstraints(inner, QOBVidLayGridConstraints(1, 0, 1, 1, 1, 1, 1, 1));
  // Outer was placed before the inner grid came: the camera change places it again.
  viewer->Orbit(0.0, 0.0);
  EXPECT_EQ(Hit(410, 350), "Nested");  // row 1 starts under Outer's 40 pixels
  EXPECT_EQ(Hit(410, 310), "Outer");
  // These two are not in the panels map, so TearDown would not ask for them; its end of
  // transaction does free them once they are asked to go here.
  inner->RequestDelayedDestruction();
  nested->RequestDelayedDestruction();
}

// Hit-testing A (at (400, 300), 100 x 40) under one change of the scene each.
using SceneChange = void (*)(QOBVizViewer* viewer, Panel& a);
// The change is a plain function pointer, which a lambda converts to only if it captures nothing;
// all it needs comes through its parameters.
struct HitCase {
  const char* name;
  SceneChange change;
  float x, y;
  const char* expected;  // control name, "" for none
};

// A covers 400 <= x < 500 and 300 <= y < 340: the left and top edges belong to it, the right and
// bottom ones do not. A NaN coordinate fails every such comparison and hits nothing. Panning by
// 300 takes A to x from 100 to 200, so 450 misses it and 150 finds it.
const HitCase kHitCases[] = {
    {"Inside", [](QOBVizViewer*, Panel&) {}, 450, 320, "A"},
    {"LeftAndTopEdgesAreInside", [](QOBVizViewer*, Panel&) {}, 400, 300, "A"},
    {"JustInsideTheFarCorner", [](QOBVizViewer*, Panel&) {}, 499.5f, 339.5f, "A"},
    {"RightEdgeIsOutside", [](QOBVizViewer*, Panel&) {}, 500, 320, ""},
    {"BottomEdgeIsOutside", [](QOBVizViewer*, Panel&) {}, 450, 340, ""},
    {"Outside", [](QOBVizViewer*, Panel&) {}, 100, 100, ""},
    {"NotFinite", [](QOBVizViewer*, Panel&) {}, std::numeric_limits<float>::quiet_NaN(), 320, ""},
    {"HiddenWidget", [](QOBVizViewer*, Panel& a) { a.grid->SetVisibleFlag(0); }, 450, 320, ""},
    {"HiddenControl", [](QOBVizViewer*, Panel& a) { a.control->SetVisibleFlag(0); }, 450, 320, ""},
    {"WidgetAskedToGo", [](QOBVizViewer*, Panel& a) { a.grid->RequestDelayedDestruction(); }, 450,
     320, ""},
    {"ControlAskedToGo", [](QOBVizViewer*, Panel& a) { a.control->RequestDelayedDestruction(); },
     450, 320, ""},
    {"NoLongerSynchronised",
     [](QOBVizViewer* v, Panel& a) { QOBVidRemoveWidgetSyncWithViewpoint(a.grid, {}, v); }, 450,
     320, ""},
    {"CameraMovedAway", [](QOBVizViewer* v, Panel&) { v->Pan(300.0, 0.0); }, 450, 320, ""},
    {"CameraMovedAwayHitsWhereItWent", [](QOBVizViewer* v, Panel&) { v->Pan(300.0, 0.0); }, 150,
     320, "A"},
};

TEST_F(VizPointerTest, HitTestFollowsPlacementVisibilityAndOrder) {
  for (const HitCase& c : kHitCases) {
    SCOPED_TRACE(c.name);
    // Each row gets a new A, since many of the changes hide, detach or destroy the one they are
    // given.
    c.change(viewer, Add("A"));
    EXPECT_EQ(Hit(c.x, c.y), c.expected);
    // Puts the scene back for the next row. The widgets are asked to go before the map forgets
    // them, and are freed by the end of the transaction.
    for (auto& [name, panel] : panels) Drop(panel);
    panels.clear();
    QOBTransaction::End();
    // A pan stays with the viewer, so without this the rows after one would find A 300 pixels off.
    viewer->SetCamera(QOBMathPoint(0, 0, 1000), QOBMathPoint(0, 0, 0), QOBMathPoint(0, 1, 0), 45.0);
  }
}

TEST_F(VizPointerTest, WithoutAViewerInputReachesNothing) {
  Add("A");
  // A stands under the position used below, on the fixture's viewer, so the empty log shows that a
  // pointer with a null viewer finds no target, not that there was none to find.
  QOBVizPointer lost(nullptr);
  lost.Move(QOBMathPoint2Df(kAx, kAy));
  lost.Click(QOBMathPoint2Df(kAx, kAy));
  lost.Update();
  EXPECT_EQ(lost.GetHovered(), nullptr);
  EXPECT_THAT(recorder.log, IsEmpty());
}

TEST_F(VizPointerTest, TopmostIsTheWidgetAddedLast) {
  Add("A");
  // B covers (450, 310) to (550, 350) and overlaps A between (450, 310) and (500, 340). The points
  // below lie in the overlap, in A alone and in B alone.
  Add("B", QOBMathPointf(0, 0, 0), QOBMathPoint2Df(50.0f, 10.0f));
  EXPECT_EQ(Hit(470, 320), "B");  // both
  EXPECT_EQ(Hit(420, 305), "A");  // A only
  EXPECT_EQ(Hit(540, 345), "B");  // B only
  // A hidden widget does not shield what lies under it.
  panels["B"].grid->SetVisibleFlag(0);
  EXPECT_EQ(Hit(470, 320), "A");
}

TEST_F(VizPointerTest, AnchorsBehindTheCameraOrOffTheViewportCannotBeHit) {
  // Behind the eye; and far to the right, with a connection point that would bring the
  // rectangle back onto the viewport.
  Add("Behind", QOBMathPointf(0, 0, 2000), QOBMathPoint2Df(0, 0));
  Add("Off", QOBMathPointf(2000, 0, 0), QOBMathPoint2Df(-2000, 0));
  // The statuses are checked first, so that the empty target list is known to come from these two
  // causes.
  EXPECT_EQ(viewer->GetPlacement(panels["Behind"].grid).status, QOBVizBehindCamera);
  EXPECT_EQ(viewer->GetPlacement(panels["Off"].grid).status, QOBVizOffViewport);
  EXPECT_TRUE(QOBVizPointer::Targets(*viewer).empty());
  pointer->Click(QOBMathPoint2Df(401, 301));
  pointer->Click(QOBMathPoint2Df(10, 10));
  EXPECT_THAT(recorder.log, IsEmpty());
  // A click that reaches nothing must not leave a control highlighted or pressed either.
  EXPECT_EQ(panels["Off"].control->GetVisualState(), QOBVidStateNormal);
}

// Pointer input sequences: what the controls raise and where the pointer stands after.
enum class Op { Move, Press, Release, Click };
struct Input {
  Op op;
  float x, y;
};
// One row of input with its full outcome. The raised events must match in number and order; stateA
// is the state of A even when the pointer ends over B, and an empty name means no control.
struct SequenceCase {
  const char* name;
  std::vector<Input> inputs;
  std::vector<std::string> raised;
  QOBVidState stateA;
  const char* hovered;
  const char* pressed;
};

constexpr Input MoveTo(float x, float y) { return {Op::Move, x, y}; }
constexpr Input PressAt(float x, float y) { return {Op::Press, x, y}; }
constexpr Input ReleaseAt(float x, float y) { return {Op::Release, x, y}; }
constexpr Input ClickAt(float x, float y) { return {Op::Click, x, y}; }

// Entering raises an entry and no move, while a later move over the same control raises a move
// even at an unchanged position. A click needs press and release on the same control, though the
// pointer may leave and return between them. While A is held, other controls hear nothing:
// pressing A and moving to B raises only the leave of A, a further move over B is silent, and the
// release there ends the capture, raises the entry of B and no click.
const SequenceCase kSequences[] = {
    {"NothingHit", {MoveTo(kNox, kNoy), ClickAt(kNox, kNoy)}, {}, QOBVidStateNormal, "", ""},
    {"MoveOnto",
     {MoveTo(kNox, kNoy), MoveTo(kAx, kAy)},
     {"entry A"},
     QOBVidStateHighlighted,
     "A",
     ""},
    {"MoveOver",
     {MoveTo(kAx, kAy), MoveTo(kAx + 5, kAy), MoveTo(kAx + 5, kAy)},
     {"entry A", "move A", "move A"},
     QOBVidStateHighlighted,
     "A",
     ""},
    {"MoveOff",
     {MoveTo(kAx, kAy), MoveTo(kNox, kNoy)},
     {"entry A", "leave A"},
     QOBVidStateNormal,
     "",
     ""},
    {"StraightFromOneToTheOther",
     {MoveTo(kAx, kAy), MoveTo(kBx, kBy)},
     {"entry A", "leave A", "entry B"},
     QOBVidStateNormal,
     "B",
     ""},
    {"Click", {ClickAt(kAx, kAy)}, {"entry A", "click A"}, QOBVidStateHighlighted, "A", ""},
    {"PressHolds", {PressAt(kAx, kAy)}, {"entry A"}, QOBVidStatePressed, "A", "A"},
    {"ReleaseElsewhereIsNoClick",
     {PressAt(kAx, kAy), MoveTo(kNox, kNoy), ReleaseAt(kNox, kNoy)},
     {"entry A", "leave A"},
     QOBVidStateNormal,
     "",
     ""},
    {"ReleaseElsewhereWithoutMoving",
     {PressAt(kAx, kAy), ReleaseAt(kNox, kNoy)},
     {"entry A", "leave A"},
     QOBVidStateNormal,
     "",
     ""},
    {"BackOverThenRelease",
     {PressAt(kAx, kAy), MoveTo(kNox, kNoy), MoveTo(kAx, kAy), ReleaseAt(kAx, kAy)},
     {"entry A", "leave A", "entry A", "click A"},
     QOBVidStateHighlighted,
     "A",
     ""},
    {"CaptureKeepsOtherControlsQuiet",
     {PressAt(kAx, kAy), MoveTo(kBx, kBy), MoveTo(kBx + 5, kBy), ReleaseAt(kBx, kBy)},
     {"entry A", "leave A", "entry B"},
     QOBVidStateNormal,
     "B",
     ""},
    {"PressOnNothingCapturesNothing",
     {PressAt(kNox, kNoy), MoveTo(kAx, kAy), ReleaseAt(kAx, kAy)},
     {"entry A"},
     QOBVidStateHighlighted,
     "A",
     ""},
    {"SecondPressWhileHeldChangesNothing",
     {PressAt(kAx, kAy), PressAt(kAx, kAy), ReleaseAt(kAx, kAy)},
     {"entry A", "click A"},
     QOBVidStateHighlighted,
     "A",
     ""},
};

TEST_F(VizPointerTest, SequencesRaiseEntryMoveOverLeaveAndClickAsAPersonWouldExpect) {
  for (const SequenceCase& c : kSequences) {
    SCOPED_TRACE(c.name);
    Add("A");
    // Puts B at (600, 300), clear of A, so that (650, 320) lies in B alone.
    Add("B", QOBMathPointf(0, 0, 0), QOBMathPoint2Df(200, 0));
    for (const Input& in : c.inputs) {
      const QOBMathPoint2Df at(in.x, in.y);
      switch (in.op) {
        case Op::Move:
          pointer->Move(at);
          break;
        case Op::Press:
          pointer->Press(at);
          break;
        case Op::Release:
          pointer->Release(at);
          break;
        case Op::Click:
          pointer->Click(at);
          break;
      }
    }
    EXPECT_THAT(recorder.log, ElementsAreArray(c.raised));
    EXPECT_EQ(panels["A"].control->GetVisualState(), c.stateA);
    EXPECT_EQ(Name(pointer->GetHovered()), c.hovered);
    EXPECT_EQ(Name(pointer->GetPressed()), c.pressed);

    // Cleared before the rest of the reset, so anything raised while the old pointer and panels go
    // would show up in the next row.
    recorder.log.clear();
    // A new pointer carries no hover or capture over from the row just run.
    pointer = std::make_unique<QOBVizPointer>(viewer);
    for (auto& [name, panel] : panels) Drop(panel);
    panels.clear();
    QOBTransaction::End();
  }
}

TEST_F(VizPointerTest, UpdateDeliversLeaveAndEntryWhenTheSceneMovesUnderAStillPointer) {
  Add("A");
  pointer->Move(QOBMathPoint2Df(kAx, kAy));
  viewer->Pan(300.0, 0.0);  // A moves 300 pixels to the left
  pointer->Update();
  // A now starts at 100, so its anchor plus 300 puts B at 400, under the resting pointer.
  Add("B", QOBMathPointf(0, 0, 0), QOBMathPoint2Df(300, 0));  // B now where A was
  pointer->Update();
  pointer->Update();  // nothing new: no move-over from Update
  EXPECT_THAT(recorder.log, ElementsAreArray({"entry A", "leave A", "entry B"}));
  EXPECT_EQ(panels["A"].control->GetVisualState(), QOBVidStateNormal);
}

TEST_F(VizPointerTest, HidingTheHoveredWidgetEndsTheHoverOnTheNextLook) {
  Add("A");
  pointer->Move(QOBMathPoint2Df(kAx, kAy));
  // Hiding tells the pointer nothing by itself. The move below finds A gone from under it and
  // raises a leave where a move would otherwise have come.
  panels["A"].grid->SetVisibleFlag(0);
  EXPECT_EQ(Name(pointer->GetHovered()), "A");  // still over it until the pointer looks again
  pointer->Move(QOBMathPoint2Df(kAx + 1, kAy));
  EXPECT_THAT(recorder.log, ElementsAreArray({"entry A", "leave A"}));
  EXPECT_EQ(pointer->GetHovered(), nullptr);
}

// Callbacks that destroy widgets while the pointer delivers to them.
TEST_F(VizPointerTest, ClickThatClosesEveryPanelLeavesNothingToDeliverTo) {
  Add("A");
  Add("B", QOBMathPointf(0, 0, 0), QOBMathPoint2Df(200, 0));
  // Runs inside the delivery of the click, and takes away the clicked control along with the other
  // panel.
  recorder.hook = [this](const std::string& event, const std::string&) {
    if (event == "click")
      for (auto& [name, panel] : panels) Drop(panel);
  };
  pointer->Click(QOBMathPoint2Df(kAx, kAy));
  // Already null before the transaction ends: a control that was asked to go is no longer
  // reported, although its memory still exists.
  EXPECT_EQ(pointer->GetHovered(), nullptr);
  QOBTransaction::End();
  // These positions were over B and A, so the log would grow if either could still be reached.
  pointer->Move(QOBMathPoint2Df(kBx, kBy));
  pointer->Click(QOBMathPoint2Df(kAx, kAy));
  pointer->Update();
  EXPECT_THAT(recorder.log, ElementsAreArray({"entry A", "click A"}));
}

TEST_F(VizPointerTest, LeaveCallbackThatFreesTheNextControlStopsItsEntry) {
  Add("A");
  Add("B", QOBMathPointf(0, 0, 0), QOBMathPoint2Df(200, 0));
  // The pointer is between two deliveries here: A has been told of the leave and B would be next.
  // Ending the transaction frees B at once, so a B found earlier cannot be used when this returns.
  recorder.hook = [this](const std::string& event, const std::string& control) {
    if (event == "leave" && control == "A") {
      Drop(panels["B"]);
      QOBTransaction::End();  // B is freed before the pointer goes on
    }
  };
  pointer->Move(QOBMathPoint2Df(kAx, kAy));
  pointer->Move(QOBMathPoint2Df(kBx, kBy));
  EXPECT_THAT(recorder.log, ElementsAreArray({"entry A", "leave A"}));
  EXPECT_EQ(pointer->GetHovered(), nullptr);
}

TEST_F(VizPointerTest, EntryCallbackThatDeletesItsWidgetLeavesTheControlUnreachable) {
  Add("A");
  // Deletes the grid directly, with no delay, while the pointer is still delivering the entry. The
  // control itself is alive, but with no placed widget around it the pointer can neither hover nor
  // press it.
  recorder.hook = [this](const std::string& event, const std::string&) {
    if (event == "entry") {
      delete panels["A"].grid;  // the control stays, out of any layout
      // Keeps TearDown's Drop away from the deleted grid; the control is still asked to go there.
      panels["A"].grid = nullptr;
    }
  };
  pointer->Move(QOBMathPoint2Df(kAx, kAy));
  EXPECT_EQ(pointer->GetHovered(), nullptr);
  pointer->Press(QOBMathPoint2Df(kAx, kAy));
  pointer->Release(QOBMathPoint2Df(kAx, kAy));
  EXPECT_THAT(recorder.log, ElementsAreArray({"entry A"}));
  EXPECT_EQ(pointer->GetPressed(), nullptr);
}

TEST_F(VizPointerTest, PressedControlFreedBeforeTheReleaseIsForgotten) {
  Add("A");
  pointer->Press(QOBMathPoint2Df(kAx, kAy));
  Drop(panels["A"]);
  QOBTransaction::End();
  // Both are null without any input in between, so the pointer does not need another event to
  // forget a freed control.
  EXPECT_EQ(pointer->GetPressed(), nullptr);
  EXPECT_EQ(pointer->GetHovered(), nullptr);
  Add("B");  // where A was
  // B was not the control pressed, so the release clicks nothing. It does end the press and look
  // again, which raises the entry of B; A was freed and gets no leave.
  pointer->Release(QOBMathPoint2Df(kAx, kAy));
  EXPECT_THAT(recorder.log, ElementsAreArray({"entry A", "entry B"}));
}

TEST_F(VizPointerTest, AControlMadeWhereAFreedOneWasIsNewToThePointer) {
  // The new control may well get the freed one's memory; the pointer must still see a newcomer.
  for (int round = 0; round < 3; ++round) {
    // A pointer that knew controls by address alone could take this one for the last and raise a
    // move in place of the second entry.
    Add("A");
    pointer->Move(QOBMathPoint2Df(kAx, kAy));
    Drop(panels["A"]);
    QOBTransaction::End();
  }
  EXPECT_THAT(recorder.log, ElementsAreArray({"entry A", "entry A", "entry A"}));
}

TEST_F(VizPointerTest, OcclusionAndIndicatorModesDecideWhatThePointerReaches) {
  // A plate 20 thick across the origin hides A's anchor; B's anchor is far to the right.
  const float xyz[] = {-200, -200, -10, 200, -200, -10, -200, 200, -10, 200, 200, -10,
                       -200, -200, 10,  200, -200, 10,  -200, 200, 10,  200, 200, 10};
  const std::uint32_t indices[] = {4, 5, 7, 4, 7, 6};  // the front face is enough
  auto* scene = new QOBVizScene;
  ASSERT_EQ(scene->Build(xyz, 8, indices, 2), S_OK);
  viewer->SetOcclusionScene(scene);
  // Gives up the test's own reference; the viewer uses the scene in every row below, so it has to
  // hold one itself.
  scene->Release();
  // On the camera's axis, so A still projects on (400, 300), but 10 behind the plate's back.
  Add("A", QOBMathPointf(0, 0, -20));
  Add("B", QOBMathPointf(5000, 0, 0));
  // B's indicator: 100 x 40 against the right edge, 16 pixels in, centred on the middle line.
  constexpr float kIx = 700, kIy = 300;
  struct Case {
    QOBVizOcclusionMode occlusion;
    QOBVizIndicatorMode indicators;
    const char* atA;
    const char* atIndicator;
  };
  // The two columns are independent. A is reached with occlusion off or only dimming, and not when
  // hidden or dimmed inert; B's indicator is reached only when hittable. That indicator covers x
  // from 684 to 784 (800 - 16 - 100 = 684) and y from 280 to 320.
  const Case cases[] = {
      {QOBVizOcclusionOff, QOBVizIndicatorsOff, "A", ""},
      {QOBVizOcclusionHide, QOBVizIndicatorsOff, "", ""},
      {QOBVizOcclusionDim, QOBVizIndicatorsInert, "A", ""},
      {QOBVizOcclusionDimInert, QOBVizIndicatorsHittable, "", "B"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.occlusion);
    // The modes stay with the viewer, so each row sets both. The hits must follow at once, with no
    // camera change in between.
    viewer->SetOcclusionMode(c.occlusion);
    viewer->SetIndicatorMode(c.indicators);
    EXPECT_EQ(Hit(kAx, kAy), c.atA);
    EXPECT_EQ(Hit(kIx, kIy), c.atIndicator);
  }
}

}  // namespace
