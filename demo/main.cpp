// The demo host: plays a scenario of the editor in miniature and writes what the viewer shows.
#include <iostream>
#include <string>
#include <vector>

#include "renderer.h"
#include "session.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const int status = hxdemo::RunHost(args, std::cout, std::cerr);
  hxdemo::ReleaseDrawingCaches();
  return status;
}
