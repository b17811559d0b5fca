// The headless player: plays a scenario of the editor in miniature and writes what the viewer
// shows. It never needs a display: Qt draws on its offscreen platform.
#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "player.h"
#include "renderer.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  // Fonts and text shaping come from Qt, which needs an application object but no screen, even
  // where a display is there.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  hxdemo::PrepareQtEnvironment();
  int qtArgc = 1;  // the options are ours, not Qt's
  QGuiApplication app(qtArgc, argv);
  int status = hxdemo::RunHost(args, std::cout, std::cerr);
  // A trace that could not be written is a failed run (e.g. standard output on a full disk).
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    std::fprintf(stderr, "hxnmrl_host_example: cannot write the trace to standard output\n");
    if (status == 0) status = 1;
  }
  return status;
}
