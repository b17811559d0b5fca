// The keyboard among the in-scene buttons: `key` and `activate` lines, the session's focus in
// reading order, activation through the click path, the ring in the pictures, and a recording
// of keys replayed to the same trace.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <platform/command/QOBCleaner.h>
#include <platform/toolkit/QOBVidCtlButton.h>
#include <platform/viewer/QOBVizFocus.h>
#include <platform/viewer/QOBVizViewer.h>

#include <sstream>

#include "renderer.h"
#include "scenario.h"
#include "selection_command.h"
#include "support.h"

namespace hxdemo::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// ---------------------------------------------------------------------------------------------
// The lines.

TEST(DemoKeys, KeyAndActivateLinesParseAndDescribeBack) {
  struct Case {
    const char* line;
    ActionKind kind;
    int key;           // Action::a for a key
    const char* name;  // Action::path for activate
    const char* described;
  };
  const Case kCases[] = {
      {"key tab", ActionKind::Key, static_cast<int>(Key::Tab), "", "key tab"},
      {"key   shift+tab  # back", ActionKind::Key, static_cast<int>(Key::ShiftTab), "",
       "key shift+tab"},
      {"key enter\r", ActionKind::Key, static_cast<int>(Key::Enter), "", "key enter"},
      {"\tkey space", ActionKind::Key, static_cast<int>(Key::Space), "", "key space"},
      {"activate Faces", ActionKind::Activate, 0, "Faces", "activate Faces"},
      {"activate  Done_2-b # a comment", ActionKind::Activate, 0, "Done_2-b", "activate Done_2-b"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    Scenario s;
    ScenarioError error;
    ASSERT_TRUE(ParseScenario(c.line, "k.scn", s, error)) << error.ToString();
    ASSERT_EQ(s.actions.size(), 1u);
    const Action& a = s.actions[0];
    EXPECT_EQ(a.kind, c.kind);
    if (c.kind == ActionKind::Key) {
      EXPECT_EQ(static_cast<int>(a.a), c.key);
    }
    EXPECT_EQ(a.path, c.name);
    EXPECT_EQ(DescribeAction(a), c.described);
    // What a recording writes reads back as the same action.
    Scenario again;
    ASSERT_TRUE(ParseScenario(DescribeAction(a), "r.scn", again, error)) << error.ToString();
    ASSERT_EQ(again.actions.size(), 1u);
    EXPECT_EQ(again.actions[0].kind, a.kind);
    EXPECT_EQ(again.actions[0].a, a.a);
    EXPECT_EQ(again.actions[0].path, a.path);
  }
}

TEST(DemoKeys, MalformedKeyAndActivateLinesAreRefusedWithWhatWasExpected) {
  const std::pair<const char*, const char*> kCases[] = {
      {"key\n", "m.scn:1: expected 'key tab|shift+tab|enter|space' (found '')"},
      {"key f1\n", "m.scn:1: expected 'key tab|shift+tab|enter|space' (found 'f1')"},
      {"key Tab\n", "m.scn:1: expected 'key tab|shift+tab|enter|space' (found 'Tab')"},
      {"key tab tab\n", "m.scn:1: expected 'key tab|shift+tab|enter|space' (found 'tab tab')"},
      {"render\nactivate\n",
       "m.scn:2: expected 'activate <button>', with one name of letters, digits, '-' or '_' "
       "(found '')"},
      {"activate Fa ces\n",
       "m.scn:1: expected 'activate <button>', with one name of letters, digits, '-' or '_' "
       "(found 'Fa ces')"},
      {"activate a/b\n",
       "m.scn:1: expected 'activate <button>', with one name of letters, digits, '-' or '_' "
       "(found 'a/b')"},
      {"activate \x1b[2J\n",
       "m.scn:1: expected 'activate <button>', with one name of letters, digits, '-' or '_' "
       "(found '\\x1b[2J')"},
  };
  for (const auto& [text, message] : kCases) {
    Scenario s;
    ScenarioError error;
    EXPECT_FALSE(ParseScenario(text, "m.scn", s, error)) << text;
    EXPECT_EQ(error.ToString(), message);
    EXPECT_TRUE(s.actions.empty());
  }
}

// ---------------------------------------------------------------------------------------------
// A session driven action by action.

Action KeyAction(Key key) {
  Action a;
  a.kind = ActionKind::Key;
  a.a = static_cast<int>(key);
  return a;
}

Action Named(ActionKind kind, const std::string& name = {}) {
  Action a;
  a.kind = kind;
  a.path = name;
  return a;
}

Action At(ActionKind kind, const QOBMathPoint2Df& p) {
  Action a;
  a.kind = kind;
  a.a = std::floor(p.x);
  a.b = std::floor(p.y);
  return a;
}

class DemoFocus : public ::testing::Test {
 protected:
  void SetUp() override {
    SessionOptions options;
    options.outDir = Scratch().string();
    _session = std::make_unique<Session>(options, _trace, _err);
    std::string error;
    ASSERT_TRUE(_session->Start(error)) << error;
  }
  void TearDown() override {
    if (_session != nullptr) _session->Finish();
    _session.reset();
  }

  // Runs `action` and returns the lines it traced after its own step line.
  std::vector<std::string> Run(const Action& action) {
    const std::size_t from = _trace.str().size();
    std::string error;
    EXPECT_TRUE(_session->Apply(action, error)) << error;
    std::vector<std::string> lines;
    std::istringstream in(_trace.str().substr(from));
    std::string line;
    std::getline(in, line);  // [step N, ...] the action
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
  }

  HXNMrl3DImmersivePushButton* Button(const char* name) const {
    for (HXNMrl3DImmersivePushButton* b : _session->Command().Buttons())
      if (b->GetName() == name) return b;
    ADD_FAILURE() << "no button " << name;
    return nullptr;
  }

  QOBVidRect RectOf(const char* name) const {
    return _session->Viewer().GetPlacement(Button(name)).rect;
  }

  QOBMathPoint2Df CentreOf(const char* name) const {
    const QOBVidRect r = RectOf(name);
    return {r.x + r.width / 2, r.y + r.height / 2};
  }

  std::string FocusedName() const { return Session::WidgetName(_session->Focused()); }

  std::ostringstream _trace, _err;
  std::unique_ptr<Session> _session;
};

// Reading order on the bracket at start: Faces (top 155), Edges (163), Clear (337), Done (447).
TEST_F(DemoFocus, TabAndShiftTabWalkTheButtonsInReadingOrderWithoutWrapping) {
  std::vector<std::string> seen;
  for (int i = 0; i < 5; ++i) {
    const std::vector<std::string> lines = Run(KeyAction(Key::Tab));
    ASSERT_EQ(lines.size(), 1u) << i;
    seen.push_back(lines[0]);
  }
  EXPECT_THAT(seen, ElementsAre("  focus Faces", "  focus Edges", "  focus Clear", "  focus Done",
                                "  focus nothing"));
  // From nothing, Shift+Tab comes back in at the end; before the first, nothing again.
  seen.clear();
  for (int i = 0; i < 5; ++i) {
    const std::vector<std::string> lines = Run(KeyAction(Key::ShiftTab));
    ASSERT_EQ(lines.size(), 1u) << i;
    seen.push_back(lines[0]);
  }
  EXPECT_THAT(seen, ElementsAre("  focus Done", "  focus Clear", "  focus Edges", "  focus Faces",
                                "  focus nothing"));
  // Enter with nothing focused reaches no button.
  EXPECT_THAT(Run(KeyAction(Key::Enter)), ElementsAre("  key: nothing is focused"));
}

// A person's click on Edges and Tab, Tab, Enter give the command the same lines, and the
// button is back at rest afterwards (the pointer is not over it).
TEST_F(DemoFocus, TabToAButtonAndEnterOrSpaceGiveTheLinesOfAClick) {
  const QOBMathPoint2Df edges = CentreOf("Edges");
  Run(At(ActionKind::Move, edges));
  std::vector<std::string> click = Run(At(ActionKind::Click, edges));
  ASSERT_FALSE(click.empty());
  EXPECT_EQ(click.back(), "  pointer over Edges");
  click.pop_back();  // the pointer's own line, which a key has no reason to print
  EXPECT_THAT(click, ElementsAre("  notify [step 2] HXNMrlSelectionUIBtnPushNotif from Edges",
                                 "  react Edges: the selection now picks edges",
                                 "  notify [step 2] QOBVidClickNotification from Edges"));
  Run(At(ActionKind::Move, QOBMathPoint2Df(30, 560)));  // off the buttons and the model

  // Back to Faces by click, then by keys: Faces first in reading order.
  Run(At(ActionKind::Click, CentreOf("Faces")));
  Run(At(ActionKind::Move, QOBMathPoint2Df(30, 560)));
  EXPECT_THAT(Run(KeyAction(Key::Tab)), ElementsAre("  focus Faces"));
  EXPECT_THAT(Run(KeyAction(Key::Tab)), ElementsAre("  focus Edges"));
  for (const Key key : {Key::Enter, Key::Space}) {
    const int step = _session->Steps() + 1;
    const std::string s = std::to_string(step);
    EXPECT_THAT(Run(KeyAction(key)),
                ElementsAre("  notify [step " + s + "] HXNMrlSelectionUIBtnPushNotif from Edges",
                            "  react Edges: the selection now picks edges",
                            "  notify [step " + s + "] QOBVidClickNotification from Edges"));
    QOBVidCtlButton* control = _session->Focused();
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(FocusedName(), "Edges");  // the focus stays
    EXPECT_FALSE(control->IsPointerOver());
    EXPECT_EQ(control->GetVisualState(), QOBVidStateNormal);
  }
  EXPECT_EQ(_session->Command().Filter(), "edges");
}

TEST_F(DemoFocus, TheFocusSkipsHiddenButtonsAndLeavesOneThatHides) {
  // Faces hidden: never focused.
  Button("Faces")->SetVisibility(0, 1);
  Run(Named(ActionKind::Render));
  std::vector<std::string> seen;
  for (int i = 0; i < 4; ++i) {
    const std::vector<std::string> lines = Run(KeyAction(Key::Tab));
    ASSERT_EQ(lines.size(), 1u) << i;
    seen.push_back(lines[0]);
  }
  EXPECT_THAT(seen,
              ElementsAre("  focus Edges", "  focus Clear", "  focus Done", "  focus nothing"));
  EXPECT_THAT(Run(Named(ActionKind::Activate, "Faces")),
              ElementsAre("  activate: Faces cannot take the focus now (not shown or out of "
                          "reach)"));

  // Clear focused, then hidden: the focus goes on from where it stood, to Done.
  Button("Faces")->SetVisibility(1, 1);
  Run(Named(ActionKind::Activate, "Clear"));
  ASSERT_EQ(FocusedName(), "Clear");
  Button("Clear")->SetVisibility(0, 1);
  EXPECT_THAT(Run(Named(ActionKind::Render)), ::testing::Contains("  focus Done"));
  EXPECT_EQ(FocusedName(), "Done");

  // The model hides Done's anchor and the viewer hides Done: seen from behind, Done is skipped.
  Button("Clear")->SetVisibility(1, 1);
  Action hide;
  hide.kind = ActionKind::Occlusion;
  hide.a = 1;
  Run(hide);
  Action orbit;
  orbit.kind = ActionKind::Orbit;
  orbit.a = 180;
  const std::vector<std::string> turned = Run(orbit);
  EXPECT_THAT(turned, ::testing::Contains("  placement Done: placed -> occluded"));
  EXPECT_THAT(turned, ::testing::Contains("  focus nothing"));  // Done was last: none follows
  seen.clear();
  for (int i = 0; i < 4; ++i) seen.push_back(Run(KeyAction(Key::Tab)).at(0));
  EXPECT_THAT(seen,
              ElementsAre("  focus Faces", "  focus Edges", "  focus Clear", "  focus nothing"));
}

TEST_F(DemoFocus, DoneByKeyClosesThePanelAndTheFocusGoesToNothing) {
  EXPECT_THAT(Run(KeyAction(Key::ShiftTab)), ElementsAre("  focus Done"));
  EXPECT_THAT(Run(KeyAction(Key::Space)),
              ElementsAre("  notify [step 2] HXNMrlSelectionUIBtnPushNotif from Done",
                          "  react Done: panel closed, 4 buttons asked for delayed destruction",
                          "  focus nothing"));
  EXPECT_EQ(_session->Focused(), nullptr);
  EXPECT_EQ(_session->PanelSerial(), 0u);
  Run(Named(ActionKind::EndTransaction));
  EXPECT_TRUE(Run(KeyAction(Key::Tab)).empty());  // nothing to focus, nothing changes
  EXPECT_THAT(Run(Named(ActionKind::Activate, "Done")),
              ElementsAre("  activate: no button Done in the panel"));
}

TEST_F(DemoFocus, APanelOpenedAgainHasANewSerial) {
  const std::uint64_t first = _session->PanelSerial();
  EXPECT_NE(first, 0u);
  Run(Named(ActionKind::OpenModel, kBuiltInModel));
  EXPECT_GT(_session->PanelSerial(), first);
}

// The ring: kFocusRingColor just outside the focused control, on no other, and gone when the
// focus moves to nothing; the control inside keeps its own look.
TEST_F(DemoFocus, ThePictureRingsTheFocusedButtonOnly) {
  auto ringShare = [&](const Picture& picture, const char* name) {
    const QOBVidRect r = RectOf(name);
    // The ring is drawn at whole pixels: its outer edges round those of the control, widened.
    const float out = static_cast<float>(kFocusRingGap + kFocusRingWidth);
    const float width = static_cast<float>(kFocusRingWidth);
    const float y0 = std::round(r.y - out), y1 = y0 + std::round(r.height + 2 * out);
    // The ring's top and bottom rows, less the corners a leader line may cross.
    const QOBVidRect top{r.x + 4, y0, r.width - 8, width};
    const QOBVidRect bottom{r.x + 4, y1 - width, r.width - 8, width};
    return (picture.Share(top, ToRgb(kFocusRingColor)) +
            picture.Share(bottom, ToRgb(kFocusRingColor))) /
           2;
  };
  const std::filesystem::path out = _session->Options().outDir;
  Run(KeyAction(Key::Tab));
  Run(KeyAction(Key::Tab));  // Edges
  Run(Named(ActionKind::Render));
  const Picture focused(out / "step-03.png");
  ASSERT_TRUE(focused.Ok());
  EXPECT_GT(ringShare(focused, "Edges"), 0.9);
  for (const char* other : {"Faces", "Clear", "Done"}) EXPECT_LT(ringShare(focused, other), 0.05);
  // Inside, Edges at rest: the control's own colour, not the ring's.
  const QOBVidRect inner = RectOf("Edges");
  EXPECT_LT(focused.Share(QOBVidRect{inner.x + 40, inner.y + 4, 60, 26}, ToRgb(kFocusRingColor)),
            0.01);
  for (int i = 0; i < 3; ++i) Run(KeyAction(Key::Tab));  // past Done: nothing
  Run(Named(ActionKind::Render));
  const Picture none(out / "step-07.png");
  for (const char* name : {"Edges", "Faces", "Clear", "Done"})
    EXPECT_LT(ringShare(none, name), 0.05);
  EXPECT_THAT(_trace.str(), HasSubstr("  Edges: placed at (126, 163) size 136 x 34, state 0, "
                                      "focused\n"));
}

// What the window records replays headless to the same trace: keys, a screen reader's press,
// a click, and the end of the transaction after Done.
TEST(DemoKeyRecording, KeysAndPressesReplayToTheSameTrace) {
  const std::filesystem::path dir = Scratch();
  std::vector<Action> actions = {KeyAction(Key::Tab),
                                 KeyAction(Key::Tab),
                                 KeyAction(Key::Enter),
                                 Named(ActionKind::Render),
                                 KeyAction(Key::ShiftTab),
                                 KeyAction(Key::ShiftTab),
                                 Named(ActionKind::Activate, "Clear"),
                                 KeyAction(Key::Space),
                                 Named(ActionKind::Activate, "Faces"),
                                 KeyAction(Key::Tab),
                                 KeyAction(Key::Tab),
                                 KeyAction(Key::Tab),
                                 KeyAction(Key::Enter),
                                 Named(ActionKind::EndTransaction),
                                 KeyAction(Key::Tab)};
  const Replayed run = RecordAndReplay(actions, dir);
  EXPECT_EQ(run.replayed, run.live);
  // It did what the keys say: Edges pushed, Clear pressed, Done closed the panel.
  EXPECT_THAT(run.live, HasSubstr("react Edges: the selection now picks edges"));
  EXPECT_THAT(run.live, HasSubstr("react Clear: nothing is selected"));
  EXPECT_THAT(run.live, HasSubstr("react Done: panel closed"));
  EXPECT_THAT(run.live, HasSubstr("[step 14, line 16] end-transaction\n  transaction ended: "));
}

}  // namespace
}  // namespace hxdemo::test
