// A short session of the editor in miniature: a viewer on the bracket, the selection command's
// panel, pointer input and camera moves from a scenario, and a picture per render.
#pragma once

#include <platform/math/QOBMathPoint.h>

#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "scenario.h"

namespace hxdemo {

struct SessionOptions {
  std::string outDir = "demo-out";
  /// Button name to texture path, replacing the icon the demo draws for that button.
  std::map<std::string, std::string> textures;
  int width = 800;  ///< viewport, pixels
  int height = 600;
};

/// Where the camera starts: in front of the bracket, to the right and above.
struct CameraSetup {
  QOBMathPoint eye, target, up;
  double fieldOfView;
};
CameraSetup InitialCamera();

struct SessionResult {
  std::vector<std::pair<int, std::string>> pictures;  ///< step number and file, per render
  std::string contactSheet;                           ///< empty when nothing was rendered
  std::vector<std::string> unreadableTextures;        ///< reported once each
};

/// Runs `scenario`, writing icons, pictures and the contact sheet into `options.outDir` (made
/// when missing) and a line per step and per notification to `trace`. False, with `error`
/// set, when a file cannot be written. Every widget is freed before it returns.
bool RunSession(const Scenario& scenario, const SessionOptions& options, std::ostream& trace,
                SessionResult& result, std::string& error);

/// The host program: `[--scenario FILE] [--out DIR] [--texture BUTTON=PATH]...`. Returns the
/// exit status: 0 after a run, 2 for a bad command line or a malformed scenario (nothing is
/// written then), 1 when the output cannot be written.
int RunHost(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace hxdemo
