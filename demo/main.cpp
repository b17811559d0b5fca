// The demo host: plays a scenario of the editor in miniature and writes what the viewer shows.
#include <QGuiApplication>
#include <iostream>
#include <string>
#include <vector>

#include "renderer.h"
#include "session.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  // Text and images go through Qt, which needs an application; without a display it draws
  // offscreen.
  hxdemo::PrepareQtEnvironment();
  QGuiApplication application(argc, argv);
  return hxdemo::RunHost(args, std::cout, std::cerr);
}
