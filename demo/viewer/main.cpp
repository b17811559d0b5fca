// hxnmrl_viewer: the desktop viewer. A person orbits the model, hovers and clicks the selection
// command's buttons, reads the host's reactions in the trace dock, and records what they did
// as a scenario that the headless player replays to the same trace.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "accessibility.h"
#include "main_window.h"
#include "player.h"
#include "renderer.h"
#include "scenario.h"

namespace {

// Ends on a colon because the reader options' own usage text is printed straight after it, both by
// --help and by Refuse.
constexpr const char* kUsage =
    "usage: hxnmrl_viewer [--model FILE] [--scenario FILE] [--record FILE] [--speed N]\n"
    "                     [--out DIR] [--texture BUTTON=PATH]...\n"
    "  --model FILE     open this mesh (STL, OBJ, PLY, glTF, ...) instead of the bracket\n"
    "  --scenario FILE  play FILE in the window\n"
    "  --record FILE    record the session into FILE from the start (saved on quit)\n"
    "  --speed N        actions per second while a scenario plays (1 to 100)\n"
    "  --out DIR        where icons and saved pictures go (default demo-out/)\n"
    "  --texture B=P    draw button B (Edges, Faces, Clear, Done) with the image at P\n"
    "Model files are read in a child process within limits:\n";
constexpr const char* kControls =
    "Mouse: hover and click the buttons; left drag orbits, middle or Shift+left drag pans,\n"
    "the wheel zooms. Keys: R resets the view, F fits the model, Escape cancels a drag,\n"
    "Tab and Shift+Tab move the focus among the buttons, Enter or Space presses the focused\n"
    "one, Escape elsewhere in the window comes back to the view, Ctrl+Q quits.\n";

// Returns the exit status as well as printing, so that main can write `return Refuse(...)`. Status
// 2 marks a refused command line or a missing display, 1 a window that failed to start.
int Refuse(const std::string& message) {
  std::cerr << "hxnmrl_viewer: " << message << "\n"
            << kUsage << hxdemo::kReaderOptionsUsage << kControls;
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  hxviewer::ViewerOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage << hxdemo::kReaderOptionsUsage << kControls;
      return 0;
    }
    // Apart from --help, every option takes a value, so an argument that is not listed here is
    // unknown. A new option has to be added both here and in the branches below.
    const bool takesValue = arg == "--model" || arg == "--scenario" || arg == "--record" ||
                            arg == "--speed" || arg == "--out" || arg == "--texture" ||
                            hxdemo::IsReaderOption(arg);
    if (!takesValue) return Refuse("unknown argument '" + hxdemo::Printable(arg) + "'");
    if (i + 1 >= argc) return Refuse(arg + " needs a value");
    // The next argument is taken whatever it looks like: "--model --speed" names a model file
    // called "--speed".
    const std::string value = argv[++i];
    if (arg == "--model") {
      options.model = value;
    } else if (arg == "--scenario") {
      options.scenario = value;
    } else if (arg == "--record") {
      options.record = value;
    } else if (arg == "--out") {
      if (value.empty()) return Refuse("--out needs a folder name, not an empty one");
      options.session.outDir = value;
    } else if (arg == "--speed") {
      // strtol stops at the first character it cannot use, so "12x" leaves `end` on the x and is
      // refused. A number too large for a long comes back as LONG_MAX and fails the upper bound.
      char* end = nullptr;
      const long speed = std::strtol(value.c_str(), &end, 10);
      if (value.empty() || *end != '\0' || speed < 1 || speed > 100) {
        return Refuse("--speed takes a whole number from 1 to 100 (found '" +
                      hxdemo::Printable(value) + "')");
      }
      options.speed = static_cast<int>(speed);
    } else if (hxdemo::IsReaderOption(arg)) {
      std::string error;
      if (!hxdemo::ParseReaderOption(arg, value, options.session.reader, error))
        return Refuse(error);
    } else {
      // Only --texture gets this far, as `takesValue` has turned away everything else.
      std::string error;
      if (!hxdemo::ParseTextureOption(value, options.session.textures, error)) return Refuse(error);
    }
  }

  // Tested before QApplication is made, because Qt ends the process when it finds no display to
  // connect to. QT_QPA_PLATFORM counts as a choice of platform, for instance "offscreen", which
  // needs no display.
  if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr &&
      std::getenv("QT_QPA_PLATFORM") == nullptr) {
    std::cerr << "hxnmrl_viewer: no display (neither DISPLAY nor WAYLAND_DISPLAY is set); "
                 "scripts/run.sh --headless plays a scenario without one\n";
    return 2;
  }
  hxdemo::PrepareQtEnvironment();
  // These two names decide where QSettings keeps its values, so they are set before MainWindow's
  // constructor reads them.
  QApplication::setOrganizationName("HXNMrlSelectionUI");
  QApplication::setApplicationName("hxnmrl_viewer");
  // QApplication keeps a reference to this variable, so it has to live as long as `app`.
  int qtArgc = 1;  // the options above are ours, not Qt's
  QApplication app(qtArgc, argv);
  hxviewer::InstallAccessibility();
  hxviewer::MainWindow window(options);
  window.show();
  // The reason for a failure has already gone to stderr through ShowError. `window` is declared
  // after `app` and so is destroyed before it, as Qt requires of widgets.
  if (!window.Start()) return 1;
  return QApplication::exec();
}
