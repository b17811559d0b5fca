// The headless player: the command line of hxnmrl_host_example, and a scenario played through a
// session from start to contact sheet.
#pragma once

#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "scenario.h"
#include "session.h"

namespace hxdemo {

/// What a headless run wrote.
struct SessionResult {
  std::vector<std::pair<int, std::string>> pictures;  ///< step number and file, per render
  std::vector<std::string> contactSheets;             ///< empty when nothing was rendered
  std::vector<std::string> unreadableTextures;        ///< reported once each
};

/// Runs `scenario` headless, writing icons, pictures and the contact sheet into
/// `options.outDir` (made when missing) and a line per step and per notification to `trace`.
/// False, with `error` set, when a file cannot be written. Every widget is freed before it
/// returns.
bool RunSession(const Scenario& scenario, const SessionOptions& options, std::ostream& trace,
                std::ostream& err, SessionResult& result, std::string& error);

/// The headless player: `[--scenario FILE] [--out DIR] [--texture BUTTON=PATH]...`. Returns
/// the exit status: 0 after a run, 2 for a bad command line or a malformed scenario (nothing is
/// written then), 1 when the output cannot be written (standard output included).
int RunHost(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

/// Reads `--texture BUTTON=PATH` into `textures`. False, with `error`, for an unknown button.
bool ParseTextureOption(const std::string& value, std::map<std::string, std::string>& textures,
                        std::string& error);

}  // namespace hxdemo
