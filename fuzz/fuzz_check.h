// The fuzzers' checks of what the code under test promises. A broken one prints the fuzzer's
// heading, the line and what broke, then aborts, which libFuzzer reports with the input.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace fuzz_check {

[[noreturn]] inline void Breach(const char* heading, const char* what, int line) {
  std::fprintf(stderr, "%s (line %d): %s\n", heading, line, what);
  std::abort();
}

}  // namespace fuzz_check

// CHECK(condition, what) in a file that names its heading `kBreachHeading` before the first use.
#define CHECK(condition, what)                                              \
  do {                                                                      \
    if (!(condition)) ::fuzz_check::Breach(kBreachHeading, what, __LINE__); \
  } while (0)
