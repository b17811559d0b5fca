// The scenario language: one action a line, read whole before anything runs.
//
//   orbit <yaw> <pitch>    turn the camera around its target, degrees
//   pan <dx> <dy>          move the camera by a viewport offset, pixels
//   zoom <factor>          move the eye towards the target (2 halves the distance)
//   move <x> <y>           the pointer moves to viewport pixel (x, y)
//   press <x> <y>          moves there, then presses
//   release <x> <y>        moves there, then releases
//   click <x> <y>          press and release at (x, y)
//   render                 writes what the viewer shows as a picture
//   end-transaction        ends the transaction: widgets that asked to go are freed
//
// '#' starts a comment that runs to the end of the line; blank lines are ignored.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace hxdemo {

enum class ActionKind { Orbit, Pan, Zoom, Move, Press, Release, Click, Render, EndTransaction };

struct Action {
  ActionKind kind = ActionKind::Render;
  double a = 0.0;  ///< yaw, dx, factor or x
  double b = 0.0;  ///< pitch, dy or y
  int line = 0;    ///< where it was written, from 1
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
/// The action as a scenario line would write it, e.g. "orbit 30 -10".
std::string DescribeAction(const Action& action);

/// Reads a whole scenario; `name` is used in error messages. On the first malformed line or
/// unknown action, fills `error` and returns false; `out` is then left empty.
bool ParseScenario(std::string_view text, const std::string& name, Scenario& out,
                   ScenarioError& error);
/// As ParseScenario, reading the file at `path`.
bool LoadScenarioFile(const std::string& path, Scenario& out, ScenarioError& error);

/// The built-in default scenario: demo/scenarios/default.scn, embedded when the demo is built.
std::string_view DefaultScenarioText();
inline constexpr const char* kDefaultScenarioName = "scenarios/default.scn";

}  // namespace hxdemo
