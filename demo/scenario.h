// The scenario language: one action a line, read whole before anything runs.
//
//   orbit <yaw> <pitch>    turn the camera around its target, degrees
//   pan <dx> <dy>          move the camera by a viewport offset, pixels
//   zoom <factor>          move the eye towards the target (2 halves the distance)
//   move <x> <y>           the pointer moves to viewport pixel (x, y)
//   press <x> <y> [ctrl]   moves there, then presses; `ctrl`: with Ctrl held
//   release <x> <y> [ctrl] moves there, then releases; on the model where the press was, a click
//   click <x> <y> [ctrl]   press and release at (x, y): on the model it selects what is there
//                          (with Ctrl: adds it, or removes it when selected)
//   escape                 the Escape key without a drag: clears the selection
//   key tab|shift+tab|enter|space
//                          the keyboard focus among the buttons: Tab and Shift+Tab move it in
//                          reading order (past either end, onto nothing), Enter and Space
//                          activate the focused button as a click would
//   activate <button>      a screen reader's press: focuses the button named so, then activates
//                          it
//   render                 writes what the viewer shows as a picture
//   end-transaction        ends the transaction: widgets that asked to go are freed
//   viewport <w> <h>       resizes the viewport, whole pixels from 1 to 16384
//   camera <eye x y z> <target x y z> <up x y z> <fov>
//                          sets the camera (what reset, fit and a cancelled drag record)
//   occlusion off|hide|dim|dim-inert
//                          what a widget whose anchor the model hides does
//   declutter on|off       moves overlapping widgets apart
//   indicators on|off      shows widgets of anchors off the view on the viewport's edge
//   fade <ms>              how long a widget takes to fade in or out; 0 turns fades off
//   band <px>              pixels beyond the viewport's edges where anchors still count as placed
//   opaque-hits <alpha>|off
//                          a textured button takes the pointer only where its picture's alpha
//                          is at least <alpha> (a whole number from 0 to 255; 0 is off) or on
//                          its label; off: on its whole rectangle
//   wait <ms>              the scenario's time moves on: fades run on it. Nothing else moves
//                          it, so every picture is the same on every run; until the first wait
//                          every change shows at once
//   model <path>           opens a mesh file (the rest of the line, up to a '#' after a blank;
//                          relative to the scenario's folder); `model bracket` opens the
//                          built-in bracket. `model "<path>"` is the quoted form, for any
//                          bytes but NUL: \" and \\ for a quote and a backslash, \xNN for a byte
//
// '#' starts a comment that runs to the end of the line (in a model path, only after a blank);
// blank lines are ignored; a UTF-8 byte-order mark at the start is skipped.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace hxdemo {

enum class ActionKind {
  Orbit,
  Pan,
  Zoom,
  Move,
  Press,
  Release,
  Click,
  Render,
  EndTransaction,
  Viewport,
  Camera,
  OpenModel,
  Occlusion,   ///< a: 0 off, 1 hide, 2 dim, 3 dim-inert
  Declutter,   ///< a: 0 off, 1 on
  Indicators,  ///< a: 0 off, 1 on
  Escape,
  Key,         ///< a: a Key value
  Activate,    ///< path: the button's name
  Fade,        ///< a: milliseconds, 0 or more
  Band,        ///< a: pixels, 0 or more
  Wait,        ///< a: milliseconds, 0 or more
  OpaqueHits,  ///< a: the alpha threshold, a whole number from 0 (off) to 255
};

/// The keys a `key` action names, in the order of Action::a's values.
enum class Key { Tab, ShiftTab, Enter, Space };

struct Action {
  ActionKind kind = ActionKind::Render;
  double a = 0.0;     ///< yaw, dx, factor or x
  double b = 0.0;     ///< pitch, dy or y
  bool ctrl = false;  ///< Ctrl held (Press, Release and Click only)
  int line = 0;       ///< where it was written, from 1; 0 for an action no file holds
  std::string path;   ///< the model to open, as written (OpenModel); the button (Activate)
  /// eye, target, up (x, y, z each) and field of view in degrees (Camera only)
  std::array<double, 10> camera{};
};

struct Scenario {
  std::string name;  ///< the file it came from, as given
  std::vector<Action> actions;
};

/// Where and why a scenario was refused.
struct ScenarioError {
  std::string file;
  int line = 0;  ///< 0 when the file itself could not be read
  std::string message;
  /// "<file>:<line>: <message>", or "<file>: <message>" without a line.
  std::string ToString() const;
};

/// The keyword of an action, as written in a scenario.
const char* ActionKeyword(ActionKind kind);
/// The action as a scenario line would write it, e.g. "orbit 30 -10". Numbers are written so
/// that reading the line back gives the same values; a model path is quoted when its plain form
/// would not read back as the same bytes (blanks at either end, a control character, a '#'
/// after a blank or at the start, a leading '"'), and stays plain otherwise.
std::string DescribeAction(const Action& action);

/// `text` fit for a message: control characters escaped (\t, \xNN), cut after `limit` bytes
/// with "..." so that a huge token never floods a terminal.
std::string Printable(std::string_view text, std::size_t limit = 60);

/// Reads a whole scenario; `name` is used in error messages. On the first malformed line or
/// unknown action, fills `error` and returns false; `out` is then left empty.
bool ParseScenario(std::string_view text, const std::string& name, Scenario& out,
                   ScenarioError& error);
/// As ParseScenario, reading the file at `path`. A relative model path is taken from the
/// scenario file's folder.
bool LoadScenarioFile(const std::string& path, Scenario& out, ScenarioError& error);

/// The built-in default scenario: demo/scenarios/default.scn, embedded when the demo is built.
std::string_view DefaultScenarioText();
inline constexpr const char* kDefaultScenarioName = "scenarios/default.scn";
/// The name `model` takes for the built-in bracket.
inline constexpr const char* kBuiltInModel = "bracket";

}  // namespace hxdemo
