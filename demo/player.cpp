// The headless player: its command line, and a scenario run from start to contact sheet.
#include "player.h"

#include "renderer.h"
#include "selection_command.h"

namespace hxdemo {

// Plays the scenario in a fixed order: start, each action in turn, contact sheet, results, finish.
// The first step that fails ends the run with `error` filled by that step, and later actions are
// not tried.
bool RunSession(const Scenario& scenario, const SessionOptions& options, std::ostream& trace,
                std::ostream& err, SessionResult& result, std::string& error) {
  // A result reused from an earlier run must not keep that run's entries.
  result = SessionResult{};
  Session session(options, trace, err);
  if (!session.Start(error)) return false;
  for (const Action& action : scenario.actions)
    if (!session.Apply(action, error)) return false;
  if (!session.WriteContactSheet(result.contactSheets, error)) return false;
  // Filled only once the contact sheet is written, so a failed run leaves both this list and the
  // textures empty.
  result.pictures = session.Pictures();
  result.unreadableTextures = session.GetRenderer().Unreadable();
  session.Finish();
  return true;
}

// Splits at the first '=', so the path may hold more of them: "Edges=a=b.png" stores "a=b.png"
// under "Edges". An empty path is stored too, and a repeated button replaces its earlier path.
bool ParseTextureOption(const std::string& value, std::map<std::string, std::string>& textures,
                        std::string& error) {
  const std::size_t eq = value.find('=');
  for (const PanelButton& design : PanelButtons()) {
    // The whole name must match, case included: "Edge=x" and "edges=x" do not select Edges.
    if (eq != std::string::npos && value.compare(0, eq, design.name) == 0 &&
        eq == std::string(design.name).size()) {
      textures[value.substr(0, eq)] = value.substr(eq + 1);
      return true;
    }
  }
  error = "--texture expects BUTTON=PATH with BUTTON one of Edges, Faces, Clear, Done (found '" +
          Printable(value) + "')";
  return false;
}

// Expects `args` without the program's name, since the loop starts at 0 and would reject it as an
// unknown argument. Options take effect in order, and --help returns at once.
int RunHost(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  static const char* const kUsage =
      "usage: hxnmrl_host_example [--scenario FILE] [--out DIR] [--texture BUTTON=PATH]...\n"
      "  --scenario FILE  play FILE instead of the built-in scenarios/default.scn\n"
      "  --out DIR        write icons, pictures and the contact sheet into DIR (default "
      "demo-out/)\n"
      "  --texture B=P    draw button B (Edges, Faces, Clear, Done) with the image at P\n"
      "Model files (the scenario's `model` action) are read in a child process within limits:\n";
  SessionOptions options;
  std::string scenarioPath;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Tested before the branches below, which read args[++i] unchecked. The next argument is taken
    // as the value whatever it looks like: "--out --help" names a folder "--help".
    const bool hasValue = i + 1 < args.size();
    if (arg == "--help" || arg == "-h") {
      out << kUsage << kReaderOptionsUsage;
      return 0;
    } else if ((arg == "--scenario" || arg == "--out" || arg == "--texture" ||
                IsReaderOption(arg)) &&
               !hasValue) {
      err << "hxnmrl_host_example: " << arg << " needs a value\n" << kUsage << kReaderOptionsUsage;
      return 2;
    } else if (arg == "--scenario") {
      scenarioPath = args[++i];
    } else if (arg == "--out") {
      // Trailing slashes are dropped below, but one character is kept: "out//" becomes "out" and
      // "/" stays the root.
      options.outDir = args[++i];
      if (options.outDir.empty()) {
        err << "hxnmrl_host_example: --out needs a folder name, not an empty one\n";
        return 2;
      }
      while (options.outDir.size() > 1 && options.outDir.back() == '/') options.outDir.pop_back();
    } else if (arg == "--texture") {
      std::string error;
      if (!ParseTextureOption(args[++i], options.textures, error)) {
        err << "hxnmrl_host_example: " << error << "\n";
        return 2;
      }
    } else if (IsReaderOption(arg)) {
      std::string error;
      if (!ParseReaderOption(arg, args[++i], options.reader, error)) {
        err << "hxnmrl_host_example: " << error << "\n";
        return 2;
      }
    } else {
      err << "hxnmrl_host_example: unknown argument '" << Printable(arg) << "'\n"
          << kUsage << kReaderOptionsUsage;
      return 2;
    }
  }

  // The whole scenario is read before anything runs or is written.
  Scenario scenario;
  ScenarioError parseError;
  // An empty path selects the built-in text, so `--scenario ""` plays it as well.
  const bool parsed =
      scenarioPath.empty()
          ? ParseScenario(DefaultScenarioText(), kDefaultScenarioName, scenario, parseError)
          : LoadScenarioFile(scenarioPath, scenario, parseError);
  if (!parsed) {
    err << parseError.ToString() << "\n";
    return 2;
  }
  // Only a warning: the session still runs and can exit with 0.
  if (scenario.actions.empty()) {
    err << "hxnmrl_host_example: warning: " << Printable(scenario.name, 200)
        << " holds no action: the panel is opened and closed, nothing is drawn\n";
  }
  out << "scenario " << Printable(scenario.name, 200) << ": " << scenario.actions.size()
      << " actions\n";

  SessionResult result;
  std::string error;
  // From here on files may already exist, hence status 1 and not 2.
  if (!RunSession(scenario, options, out, err, result, error)) {
    err << "hxnmrl_host_example: " << error << "\n";
    return 1;
  }
  out << "output: " << options.outDir << "/ (" << result.pictures.size() << " pictures";
  // Two sheets after three pictures read "(3 pictures, contact sheet A, B)".
  for (std::size_t i = 0; i < result.contactSheets.size(); ++i)
    out << (i == 0 ? ", contact sheet " : ", ") << result.contactSheets[i];
  out << ")\n";
  // Flushed before the test, because a write error on buffered text may show only then.
  out.flush();
  if (!out) {
    err << "hxnmrl_host_example: cannot write the trace to standard output\n";
    return 1;
  }
  return 0;
}

}  // namespace hxdemo
