// The scenario language: what a well-formed file gives, what a malformed one says, and that the
// host refuses it before writing anything.
#include "scenario.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support.h"

namespace hxdemo::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Pairs each action's source line with its text from DescribeAction, so a single ElementsAre
// checks the line counting, the parsed values and the canonical spelling together. For example, a
// fourth line holding "  pan\t12 +4   # trailing comment" becomes "4 pan 12 4".
std::vector<std::string> Described(const Scenario& s) {
  std::vector<std::string> out;
  for (const Action& a : s.actions) out.push_back(std::to_string(a.line) + " " + DescribeAction(a));
  return out;
}

TEST(DemoScenario, EveryActionCommentsBlankLinesAndLineEndings) {
  const char* text =
      "# a session\n"
      "\n"
      "orbit 30 -10.5\n"
      "  pan\t12 +4   # trailing comment\r\n"
      "zoom 1.5\n"
      "move 1 2\n"
      "press 3 4\n"
      "release 5 6\n"
      "click 7.25 8\n"
      "click 9 10 ctrl\n"
      "press 11 12\tctrl  # Ctrl held\n"
      "release 13 14 ctrl\n"
      "   \t  \n"
      "render\n"
      "escape\n"
      "end-transaction";
  Scenario s;
  ScenarioError error;
  // ASSERT rather than EXPECT, because the checks below mean nothing after a failed parse; the
  // parser's own message is printed as the reason.
  ASSERT_TRUE(ParseScenario(text, "t.scn", s, error)) << error.ToString();
  EXPECT_EQ(s.name, "t.scn");
  EXPECT_THAT(
      Described(s),
      ElementsAre("3 orbit 30 -10.5", "4 pan 12 4", "5 zoom 1.5", "6 move 1 2", "7 press 3 4",
                  "8 release 5 6", "9 click 7.25 8", "10 click 9 10 ctrl", "11 press 11 12 ctrl",
                  "12 release 13 14 ctrl", "14 render", "15 escape", "16 end-transaction"));
  // Checks the flag itself as well as the printed word. The seven actions up to "click 7.25 8"
  // lack it, the three lines ending in ctrl have it, and the three words without arguments lack it
  // again.
  std::vector<bool> ctrl;
  for (const Action& a : s.actions) ctrl.push_back(a.ctrl);
  EXPECT_THAT(ctrl, ElementsAre(false, false, false, false, false, false, false, true, true, true,
                                false, false, false));
}

// A model line is read differently from the others: its path runs to the end of the line, with the
// blanks around it dropped, and a '#' starts a comment only after a blank. So "a#1.stl" stays
// whole, while "bracket   # ..." is cut to "bracket".
TEST(DemoScenario, ViewportCameraAndModelLines) {
  // The byte-order mark has to be skipped, or the first word would not match viewport. Take care
  // when changing that first word: a C++ hex escape runs on through every hex digit, so \xBF ends
  // here only because 'v' is not one; "camera" in its place would be drawn into the escape.
  const char* text =
      "\xEF\xBB\xBFviewport 1280 800\n"  // a byte-order mark before the first line
      "camera 110 95 230 0 0 0 0 1 0 45\n"
      "model  /parts/a#1.stl  \n"  // the rest of the line, a '#' in the name included
      "model bracket   # the built-in part\n";
  Scenario s;
  ScenarioError error;
  ASSERT_TRUE(ParseScenario(text, "v.scn", s, error)) << error.ToString();
  EXPECT_THAT(Described(s), ElementsAre("1 viewport 1280 800", "2 camera 110 95 230 0 0 0 0 1 0 45",
                                        "3 model /parts/a#1.stl", "4 model bracket"));
  // The stored paths are compared too, since the description is only a written form and may add
  // quotes or escapes that the path itself doesn't have.
  EXPECT_EQ(s.actions[2].path, "/parts/a#1.stl");
  EXPECT_EQ(s.actions[3].path, "bracket");
}

// Each option line is already in canonical form, so its description must repeat it word for word.
// "dim-inert" is a value of its own and must not be read as "dim" with something after it.
TEST(DemoScenario, PlacementOptionLines) {
  const char* text =
      "occlusion off\nocclusion hide\nocclusion dim\nocclusion dim-inert\n"
      "declutter on\ndeclutter off\nindicators on\nindicators off\n";
  Scenario s;
  ScenarioError error;
  ASSERT_TRUE(ParseScenario(text, "o.scn", s, error)) << error.ToString();
  EXPECT_THAT(Described(s), ElementsAre("1 occlusion off", "2 occlusion hide", "3 occlusion dim",
                                        "4 occlusion dim-inert", "5 declutter on",
                                        "6 declutter off", "7 indicators on", "8 indicators off"));
}

// A leading plus sign and an exponent are accepted on input but not kept: "+0" is described as 0
// and "1e3" as 1000. Zero is valid for fade and wait, unlike the factor of zoom, which must be
// above 0.
TEST(DemoScenario, FadeBandAndWaitLines) {
  const char* text = "fade 150\nfade 0\nband 100\nband 0.5\nwait 75\nwait +0\nwait 1e3\n";
  Scenario s;
  ScenarioError error;
  ASSERT_TRUE(ParseScenario(text, "f.scn", s, error)) << error.ToString();
  EXPECT_THAT(Described(s), ElementsAre("1 fade 150", "2 fade 0", "3 band 100", "4 band 0.5",
                                        "5 wait 75", "6 wait 0", "7 wait 1000"));
  // The kinds are compared apart from the text, because these three actions each carry one number
  // and differ only in kind.
  std::vector<ActionKind> kinds;
  for (const Action& a : s.actions) kinds.push_back(a.kind);
  EXPECT_THAT(kinds,
              ElementsAre(ActionKind::Fade, ActionKind::Fade, ActionKind::Band, ActionKind::Band,
                          ActionKind::Wait, ActionKind::Wait, ActionKind::Wait));
}

// "off" and 0 are two spellings of one setting: both store 0 and both are described as "off". A
// recording therefore writes "off", even where the source said 0. The values 1 and 255 are the
// ends of the range that switches it on; 256 is refused in kMalformed.
TEST(DemoScenario, OpaqueHitsLines) {
  const char* text =
      "opaque-hits 128\nopaque-hits off\nopaque-hits 0\nopaque-hits 255\n"
      "opaque-hits +1e2\nopaque-hits 1\n";
  Scenario s;
  ScenarioError error;
  ASSERT_TRUE(ParseScenario(text, "o.scn", s, error)) << error.ToString();
  EXPECT_THAT(Described(s),
              ElementsAre("1 opaque-hits 128", "2 opaque-hits off", "3 opaque-hits off",
                          "4 opaque-hits 255", "5 opaque-hits 100", "6 opaque-hits 1"));
  // Reads the stored number directly, since the text "off" alone would not show that it is held as
  // 0.
  std::vector<double> alphas;
  for (const Action& a : s.actions) {
    EXPECT_EQ(a.kind, ActionKind::OpaqueHits);
    alphas.push_back(a.a);
  }
  EXPECT_THAT(alphas, ElementsAre(128, 0, 0, 255, 100, 1));
}

// What a recording writes reads back as the same action, whatever the number.
TEST(DemoScenario, DescribedActionsReadBackExactly) {
  // These actions are built by hand with numbers that a short format would damage. With six
  // decimals, 0.1 + 0.2 would read back as 0.3 instead of 0.30000000000000004, and the camera's
  // 1e-7 would become 0.
  Action orbit;
  orbit.kind = ActionKind::Orbit;
  orbit.a = 0.1 + 0.2;  // not a short decimal
  orbit.b = -1.0 / 3.0;
  Action camera;
  camera.kind = ActionKind::Camera;
  // Ten numbers in the order of the camera line: eye x y z, target x y z, up x y z, then the field
  // of view. Here the target is the origin, up is +y and the field of view is 45.
  camera.camera = {1e-7, 2.5, 1.0 / 7.0, 0, 0, 0, 0, 1, 0, 45};
  Action click;
  click.kind = ActionKind::Click;
  click.a = 402.5;
  click.b = 7;
  click.ctrl = true;
  Action wait;
  wait.kind = ActionKind::Wait;
  wait.a = 1000.0 / 60.0;  // a frame at 60 Hz
  Action band;
  band.kind = ActionKind::Band;
  band.a = 0.1;
  // All four fields are compared for each kind, including those the kind doesn't use, so a click
  // must come back with an untouched camera and a wait with b at its default. The line number is
  // left out, because the parser sets it from the text.
  for (const Action& action : {orbit, camera, click, wait, band}) {
    Scenario s;
    ScenarioError error;
    ASSERT_TRUE(ParseScenario(DescribeAction(action), "r.scn", s, error)) << error.ToString();
    ASSERT_EQ(s.actions.size(), 1u);
    // Exact equality on doubles is intended: a replay has to use the very numbers of the live
    // session, so a tolerance would hide a loss in the written digits.
    EXPECT_EQ(s.actions[0].a, action.a);
    EXPECT_EQ(s.actions[0].b, action.b);
    EXPECT_EQ(s.actions[0].camera, action.camera);
    EXPECT_EQ(s.actions[0].ctrl, action.ctrl);
  }
}

// A model path as the recorder writes it, and whether its plain form would be cut or changed.
struct WrittenPath {
  const char* name;  // for the failure message
  std::string path;
  bool quoted;  // false: written as it is, so that files written before quoting read the same
};

// Quotes are needed where the plain form would be misread: a blank at either end, a leading quote,
// a '#' that is first or follows a blank, or a control character anywhere. Blanks, quotes and
// backslashes inside a path, and UTF-8 bytes, need none. Once a path is quoted, its backslashes
// must be escaped as well: in " a\" the last one would otherwise escape the closing quote.
const WrittenPath kWrittenPaths[] = {
    {"plain", "/parts/a.stl", false},
    {"a # inside a word", "parts/a#1.stl", false},
    {"a blank inside", "my parts/a b.stl", false},
    {"backslashes", "C:\\models\\a.stl", false},
    {"a quote inside", "a\"b.stl", false},
    {"non-ASCII UTF-8", "/données/pièce-\xE2\x82\xAC-\xF0\x9F\x94\xA9.stl", false},
    {"the built-in name", "bracket", false},
    {"blank then #", "/parts/a #1.stl", true},
    {"tab then #", "/parts/a\t#1.stl", true},
    {"leading #", "#1.stl", true},
    {"leading blank", " a.stl", true},
    {"trailing blank", "a.stl ", true},
    {"leading tab", "\ta.stl", true},
    {"trailing CR", "a.stl\r", true},
    {"a CR inside", "a\rb.stl", true},
    {"a line feed inside", "a\nb.stl", true},
    {"a tab inside", "a\tb.stl", true},
    {"escape and DEL", "a\x1b[2J\x7f.stl", true},
    {"leading quote", "\"a\".stl", true},
    {"quotes and backslashes to escape", "\"\\\" \\\\", true},
    {"a trailing backslash", " a\\", true},
    {"non-ASCII with blanks", " pièce #2 .stl ", true},
    {"only blanks", "  ", true},
    {"only a quote", "\"", true},
};

// Whatever the path, the recorded line reads back as the same bytes, in a file of LF or CRLF
// lines, with lines around it.
TEST(DemoScenario, RecordedModelPathsReadBackAsTheSameBytes) {
  for (const WrittenPath& c : kWrittenPaths) {
    SCOPED_TRACE(c.name);
    Action action;
    action.kind = ActionKind::OpenModel;
    action.path = c.path;
    const std::string line = DescribeAction(action);
    // The prefix is seven characters long, five for the word, one for the blank and one for the
    // opening quote. Control characters must be written as escapes, since a raw line feed would
    // split the record into two lines.
    if (c.quoted) {
      EXPECT_EQ(line.substr(0, 7), "model \"");
      EXPECT_EQ(line.back(), '"');
      for (const char ch : line) {
        // Plain char may be signed, and then a UTF-8 byte such as 0xC3 is negative and would count
        // as below 0x20. The cast keeps such bytes out of the check for control characters.
        const auto u = static_cast<unsigned char>(ch);
        EXPECT_FALSE(u < 0x20 || u == 0x7f) << "raw control character in " << Printable(line);
      }
    } else {
      // The plain form has to match exactly, without any escaping: a backslash in it stays single.
      EXPECT_EQ(line, "model " + c.path);
    }
    // CRLF is tried as well because a path can itself end in a carriage return, which must not be
    // taken for part of the line ending.
    for (const char* eol : {"\n", "\r\n"}) {
      const std::string text = std::string("render") + eol + line + eol + "move 1 2" + eol;
      Scenario s;
      ScenarioError error;
      ASSERT_TRUE(ParseScenario(text, "p.scn", s, error)) << error.ToString();
      // The actions before and after show that the path neither swallowed its neighbour nor broke
      // into more lines; the model is then the second of exactly three.
      ASSERT_EQ(s.actions.size(), 3u);
      EXPECT_EQ(s.actions[1].kind, ActionKind::OpenModel);
      EXPECT_EQ(s.actions[1].path, c.path) << "written as " << Printable(line, 200);
      // Writing the parsed action again gives the identical line, so recording a replayed scenario
      // doesn't change its paths or add another layer of escapes.
      EXPECT_EQ(DescribeAction(s.actions[1]), line);
    }
  }
}

// The quoted form as a person writes it: comments after it, hex digits in either case, raw
// bytes inside, and a relative quoted path taken from the scenario's folder.
TEST(DemoScenario, QuotedModelPathsAsWrittenByHand) {
  // The third line holds \x41, \x6a, \x6A, an escaped backslash and an escaped quote, which read
  // as Ajj\". The fourth has a raw tab and raw UTF-8 bytes: the reader accepts them inside quotes,
  // although a recording writes the tab as an escape.
  const char* text =
      "model \"a b.stl\"   # a comment\n"
      "model\t\"a #1.stl\"#right after the quote\n"
      "model \"\\x41\\x6a\\x6A\\\\\\\"\"\n"
      "model \"raw\ttab \xC3\xA9\"\n";
  Scenario s;
  ScenarioError error;
  ASSERT_TRUE(ParseScenario(text, "q.scn", s, error)) << error.ToString();
  std::vector<std::string> paths;
  for (const Action& a : s.actions) paths.push_back(a.path);
  EXPECT_THAT(paths, ElementsAre("a b.stl", "a #1.stl", "Ajj\\\"", "raw\ttab \xC3\xA9"));

  // ParseScenario left the relative paths above as they were; LoadScenarioFile joins them to the
  // folder of the file. The blank after the opening quote belongs to the path and has to survive
  // the join.
  const std::filesystem::path dir = Scratch();
  WriteFile(dir / "s.scn", "model \" parts/a.stl\"\n");
  ASSERT_TRUE(LoadScenarioFile((dir / "s.scn").string(), s, error)) << error.ToString();
  // The scenario still held the four actions parsed above, so a count of 1 also shows that loading
  // replaces them rather than appending.
  ASSERT_EQ(s.actions.size(), 1u);
  EXPECT_EQ(s.actions[0].path, (dir / " parts/a.stl").string());
}

// A relative path is joined to the folder, an absolute one is kept, and "bracket" is kept because
// it names the built-in part rather than a file. The scratch folder never gets a parts/a.stl, so
// loading a scenario must not depend on the model being there.
TEST(DemoScenario, ModelPathsAreTakenFromTheScenarioFolder) {
  const std::filesystem::path dir = Scratch();
  WriteFile(dir / "s.scn", "model parts/a.stl\nmodel /abs/b.stl\nmodel bracket\n");
  Scenario s;
  ScenarioError error;
  ASSERT_TRUE(LoadScenarioFile((dir / "s.scn").string(), s, error)) << error.ToString();
  ASSERT_EQ(s.actions.size(), 3u);
  EXPECT_EQ(s.actions[0].path, (dir / "parts/a.stl").string());
  EXPECT_EQ(s.actions[1].path, "/abs/b.stl");
  EXPECT_EQ(s.actions[2].path, "bracket");
}

// Messages never echo control characters or megabytes of a bad token.
TEST(DemoScenario, MessagesEscapeControlCharactersAndCutLongTokens) {
  Scenario s;
  ScenarioError error;
  EXPECT_FALSE(ParseScenario("fly\x1b[2J 1\n", "m.scn", s, error));
  // The escape byte must appear as the four visible characters \x1b, otherwise printing the
  // message would send a control sequence to the terminal.
  EXPECT_THAT(error.message, HasSubstr("unknown action 'fly\\x1b[2J'"));
  // A token of 1,048,576 characters. The limit of 200 covers the whole error line, and the
  // expected "xxx..." shows that the token was cut and marked as cut, without fixing how much of
  // it is kept.
  const std::string huge(1 << 20, 'x');
  EXPECT_FALSE(ParseScenario("move " + huge + " 1\n", "m.scn", s, error));
  EXPECT_LT(error.ToString().size(), 200u);
  EXPECT_THAT(error.message, HasSubstr("xxx...' is not a finite number"));
}

// No actions is a success, not an error, so a caller can't take an empty list as a sign that
// parsing failed and has to look at the result.
TEST(DemoScenario, AnEmptyFileIsAScenarioWithoutActions) {
  for (const char* text : {"", "\n\n", "# nothing but a comment\n"}) {
    Scenario s;
    ScenarioError error;
    EXPECT_TRUE(ParseScenario(text, "e.scn", s, error)) << text;
    EXPECT_THAT(s.actions, IsEmpty());
  }
}

struct Malformed {
  // May hold several lines, valid ones before the bad one included, so that the line number in the
  // message is tested too.
  const char* text;
  const char* message;  // the whole error line
};

const Malformed kMalformed[] = {
    {"orbit 30\n", "m.scn:1: expected 'orbit <yaw> <pitch>', with 2 numbers (found 1)"},
    {"render\npan 1 2 3\n", "m.scn:2: expected 'pan <dx> <dy>', with 2 numbers (found 3)"},
    {"zoom\n", "m.scn:1: expected 'zoom <factor>', with 1 number (found 0)"},
    {"zoom 0\n", "m.scn:1: expected 'zoom <factor>' with a factor above 0 (found 0)"},
    {"zoom -2\n", "m.scn:1: expected 'zoom <factor>' with a factor above 0 (found -2)"},
    {"# c\n\nmove 1 x\n", "m.scn:3: expected 'move <x> <y>': 'x' is not a finite number"},
    {"press 1e999 0\n", "m.scn:1: expected 'press <x> <y> [ctrl]': '1e999' is not a finite number"},
    {"release nan 0\n", "m.scn:1: expected 'release <x> <y> [ctrl]': 'nan' is not a finite number"},
    {"click 3,5 4\n", "m.scn:1: expected 'click <x> <y> [ctrl]': '3,5' is not a finite number"},
    {"click ++3 4\n", "m.scn:1: expected 'click <x> <y> [ctrl]': '++3' is not a finite number"},
    {"click 1 2 shift\n",
     "m.scn:1: expected 'click <x> <y> [ctrl]': only 'ctrl' may follow the numbers (found "
     "'shift')"},
    {"click 1 2 CTRL\n",
     "m.scn:1: expected 'click <x> <y> [ctrl]': only 'ctrl' may follow the numbers (found "
     "'CTRL')"},
    {"click ctrl 1 2\n", "m.scn:1: expected 'click <x> <y> [ctrl]', with 2 numbers (found 3)"},
    {"click 1 2 ctrl ctrl\n", "m.scn:1: expected 'click <x> <y> [ctrl]', with 2 numbers (found 4)"},
    {"move 1 2 ctrl\n", "m.scn:1: expected 'move <x> <y>', with 2 numbers (found 3)"},
    {"escape now\n", "m.scn:1: expected 'escape', with nothing after it (found 1)"},
    {"render now\n", "m.scn:1: expected 'render', with nothing after it (found 1)"},
    {"end-transaction 1\n", "m.scn:1: expected 'end-transaction', with nothing after it (found 1)"},
    {"viewport 0 600\n",
     "m.scn:1: expected 'viewport <w> <h>' with whole numbers from 1 to 16384 (found 0 600)"},
    {"viewport 800.5 600\n",
     "m.scn:1: expected 'viewport <w> <h>' with whole numbers from 1 to 16384 (found 800.5 600)"},
    {"viewport 800 20000\n",
     "m.scn:1: expected 'viewport <w> <h>' with whole numbers from 1 to 16384 (found 800 20000)"},
    {"camera 1 2 3\n",
     "m.scn:1: expected 'camera <eye x y z> <target x y z> <up x y z> <fov>', with 10 numbers "
     "(found 3)"},
    {"model   \n", "m.scn:1: expected 'model <path>', with a path after it"},
    {"model \"\"  # empty\n", "m.scn:1: expected 'model <path>', with a path after it"},
    {"render\nmodel \"/parts/a.stl\n",
     "m.scn:2: expected 'model <path>': the quoted path has no closing '\"'"},
    {"model \"/parts/a.stl\\\"\n",
     "m.scn:1: expected 'model <path>': the quoted path has no closing '\"'"},
    {"model \"a\\q.stl\"\n",
     "m.scn:1: expected 'model <path>': bad escape '\\q' in the quoted path (expected \\\", \\\\ "
     "or \\x and two hex digits)"},
    {"model \"a\\x4g.stl\"\n",
     "m.scn:1: expected 'model <path>': bad escape '\\x4g' in the quoted path (expected \\\", "
     "\\\\ or \\x and two hex digits)"},
    {"model \"a\\x4\"\n",
     "m.scn:1: expected 'model <path>': bad escape '\\x4\"' in the quoted path (expected \\\", "
     "\\\\ or \\x and two hex digits)"},
    {"model \"a\\\n",
     "m.scn:1: expected 'model <path>': bad escape '\\' in the quoted path (expected \\\", \\\\ "
     "or \\x and two hex digits)"},
    {"model \"a\\\tb\"\n",
     "m.scn:1: expected 'model <path>': bad escape '\\\\t' in the quoted path (expected \\\", "
     "\\\\ or \\x and two hex digits)"},
    {"model \"a.stl\" b.stl\n",
     "m.scn:1: expected 'model <path>': only a comment may follow the closing quote (found "
     "'b.stl')"},
    {"model \"a\\x00.stl\"\n", "m.scn:1: expected 'model <path>': the path holds a NUL byte"},
    {"occlusion maybe\n", "m.scn:1: expected 'occlusion off|hide|dim|dim-inert' (found 'maybe')"},
    {"  declutter\n", "m.scn:1: expected 'declutter on|off' (found '')"},
    {"indicators on off\n", "m.scn:1: expected 'indicators on|off' (found 'on off')"},
    {"declutter ON\n", "m.scn:1: expected 'declutter on|off' (found 'ON')"},
    {"wait -1\n", "m.scn:1: expected 'wait <ms>' with a number of 0 or more (found -1)"},
    {"fade -0.5\n", "m.scn:1: expected 'fade <ms>' with a number of 0 or more (found -0.5)"},
    {"band -100\n", "m.scn:1: expected 'band <px>' with a number of 0 or more (found -100)"},
    {"wait\n", "m.scn:1: expected 'wait <ms>', with 1 number (found 0)"},
    {"fade 150 ms\n", "m.scn:1: expected 'fade <ms>', with 1 number (found 2)"},
    {"band inf\n", "m.scn:1: expected 'band <px>': 'inf' is not a finite number"},
    {"wait nan\n", "m.scn:1: expected 'wait <ms>': 'nan' is not a finite number"},
    {"opaque-hits 256\n", "m.scn:1: expected 'opaque-hits <alpha 0-255>|off' (found '256')"},
    {"opaque-hits -1\n", "m.scn:1: expected 'opaque-hits <alpha 0-255>|off' (found '-1')"},
    {"opaque-hits 127.5\n", "m.scn:1: expected 'opaque-hits <alpha 0-255>|off' (found '127.5')"},
    {"opaque-hits on\n", "m.scn:1: expected 'opaque-hits <alpha 0-255>|off' (found 'on')"},
    {"opaque-hits\n", "m.scn:1: expected 'opaque-hits <alpha 0-255>|off' (found '')"},
    {"opaque-hits 1 2\n", "m.scn:1: expected 'opaque-hits <alpha 0-255>|off' (found '1 2')"},
    {"render\njump 1 2\n",
     "m.scn:2: unknown action 'jump', expected orbit, pan, zoom, move, press, release, click, "
     "render, end-transaction, viewport, camera, model, occlusion, declutter, indicators, "
     "escape, key, activate, fade, band, wait or opaque-hits"},
    {"Render\n",
     "m.scn:1: unknown action 'Render', expected orbit, pan, zoom, move, press, release, click, "
     "render, end-transaction, viewport, camera, model, occlusion, declutter, indicators, "
     "escape, key, activate, fade, band, wait or opaque-hits"},
    {"render # fine\nmove 1 2\norbit 1 2 3\nzoom x\n",
     "m.scn:3: expected 'orbit <yaw> <pitch>', with 2 numbers (found 3)"},
};

// Each row starts with a new Scenario, so the empty list at the end concerns this text alone. It
// matters for rows such as "render\npan 1 2 3", where a valid action comes before the error:
// parsing is all or nothing.
TEST(DemoScenario, TheFirstMalformedLineIsNamedWithWhatWasExpected) {
  for (const Malformed& c : kMalformed) {
    SCOPED_TRACE(c.text);
    Scenario s;
    ScenarioError error;
    EXPECT_FALSE(ParseScenario(c.text, "m.scn", s, error));
    // Compares name, line number and wording in full, so any change to a message has to be made in
    // the table as well.
    EXPECT_EQ(error.ToString(), c.message);
    EXPECT_THAT(s.actions, IsEmpty());  // nothing of the file is kept
  }
}

// The default scenario exists twice, as text in the program and as default.scn, and both must be
// edited together. The file is read in binary mode, so even a difference in line endings fails the
// comparison.
TEST(DemoScenario, TheBuiltInDefaultIsTheShippedFile) {
  const std::string shipped = ReadFile(std::filesystem::path(HXDEMO_SCENARIO_DIR) / "default.scn");
  // ReadFile returns an empty string for a file it can't open; stopping here gives a wrong folder
  // its own failure instead of a confusing mismatch below.
  ASSERT_FALSE(shipped.empty());
  EXPECT_EQ(DefaultScenarioText(), shipped);
  Scenario s;
  ScenarioError error;
  // Equal texts could both be malformed, so the default is parsed too and has to contain at least
  // one action.
  EXPECT_TRUE(ParseScenario(DefaultScenarioText(), kDefaultScenarioName, s, error))
      << error.ToString();
  EXPECT_FALSE(s.actions.empty());
}

// The host refuses a bad command line or scenario with status 2, says why on stderr, and
// writes nothing: not even the output folder.
struct Refusal {
  const char* name;
  const char* scenario;           // written to bad.scn when not null
  std::vector<std::string> args;  // "{scn}" stands for bad.scn's path, "{out}" for the folder
  const char* error;              // expected on stderr; "{scn}" as above
};

// Errors in a scenario start with its path, followed by the line number when a line is at fault;
// errors in the arguments start with the program's name. MissingScenarioFile has a null text, so
// the path it passes names a file that was never written. OptionWithoutValue puts --scenario last,
// so that nothing is left to serve as its value.
const Refusal kRefusals[] = {
    {"MalformedLine",
     "render\norbit 1\nrender\n",
     {"--scenario", "{scn}", "--out", "{out}"},
     "{scn}:2: expected 'orbit <yaw> <pitch>', with 2 numbers (found 1)\n"},
    {"UnknownAction",
     "render\n\nfly 1 2\n",
     {"--scenario", "{scn}", "--out", "{out}"},
     "{scn}:3: unknown action 'fly', expected orbit, pan, zoom, move, press, release, click, "
     "render, end-transaction, viewport, camera, model, occlusion, declutter, indicators, "
     "escape, key, activate, fade, band, wait or opaque-hits\n"},
    {"MissingScenarioFile",
     nullptr,
     {"--scenario", "{scn}", "--out", "{out}"},
     "{scn}: cannot read the scenario file\n"},
    {"UnknownOption",
     nullptr,
     {"--colour", "red", "--out", "{out}"},
     "hxnmrl_host_example: unknown argument '--colour'\n"},
    {"OptionWithoutValue",
     nullptr,
     {"--out", "{out}", "--scenario"},
     "hxnmrl_host_example: --scenario needs a value\n"},
    {"EmptyOutputFolder",
     nullptr,
     {"--out", ""},
     "hxnmrl_host_example: --out needs a folder name, not an empty one\n"},
    {"TextureForNoButton",
     nullptr,
     {"--out", "{out}", "--texture", "Cancel=x.png"},
     "hxnmrl_host_example: --texture expects BUTTON=PATH with BUTTON one of Edges, Faces, "
     "Clear, Done (found 'Cancel=x.png')\n"},
};

// Replaces every occurrence of both placeholders, "{scn}" first. Each search starts again from the
// front of the text, so a value must not contain its own placeholder or the loop would not end.
std::string Substitute(std::string text, const std::string& scn, const std::string& out) {
  for (const auto& [key, value] : {std::pair<std::string, std::string>{"{scn}", scn},
                                   std::pair<std::string, std::string>{"{out}", out}}) {
    // The position is assigned in the loop condition before it is used, and the loop ends when
    // find returns npos.
    for (std::size_t at; (at = text.find(key)) != std::string::npos;)
      text.replace(at, key.size(), value);
  }
  return text;
}

TEST(DemoHost, RefusesBadInputWithStatusTwoBeforeWritingAnything) {
  for (const Refusal& c : kRefusals) {
    SCOPED_TRACE(c.name);
    // The suffix gives each case its own folder, and Scratch empties it first. Without that, an
    // output folder left by an earlier run would fail the last check of this loop.
    const std::filesystem::path dir = Scratch(std::string(".") + c.name);
    const std::string scn = (dir / "bad.scn").string(), out = (dir / "out").string();
    if (c.scenario != nullptr) WriteFile(scn, c.scenario);
    std::vector<std::string> args;
    // Arguments and expected error go through the same substitution, so the path in the message
    // must be exactly the one passed on the command line.
    for (const std::string& a : c.args) args.push_back(Substitute(a, scn, out));

    // Calls the host's entry function inside the test process with string streams, so the status
    // and both outputs can be checked without starting a program.
    const HostRun run = RunHostWith(args);
    EXPECT_EQ(run.status, 2);
    // Each expected text ends in a newline, so the first line must match completely, while further
    // lines on stderr are allowed.
    EXPECT_THAT(run.err, ::testing::StartsWith(Substitute(c.error, scn, out)));
    // Standard output must be empty as well: a refused run may not print even the header lines
    // that name the scenario and the output folder.
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(std::filesystem::exists(out));
  }
}

}  // namespace
}  // namespace hxdemo::test
