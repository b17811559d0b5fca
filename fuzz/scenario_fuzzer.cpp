// Fuzzer of the scenario language (demo/scenario.cpp, built in on its own: it needs nothing
// but the standard library).
//
// Input: the bytes of a scenario file. The parser must never crash; a refusal must name a line
// of the file and say why without echoing control characters; an accepted scenario, written
// back with DescribeAction one action a line, must read back as the same actions (LF or CRLF
// line endings alike), and writing those again must give the same text.
#include <scenario.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

[[noreturn]] void Breach(const char* what, int line, const std::string& text) {
  std::fprintf(stderr, "scenario_fuzzer: broken promise (line %d): %s\n  text: %s\n", line, what,
               hxdemo::Printable(text, 400).c_str());
  std::abort();
}
#define CHECK(condition, what, text)                  \
  do {                                                \
    if (!(condition)) Breach(what, __LINE__, (text)); \
  } while (0)

// The scenario as the recorder writes it: one described action a line.
std::string Written(const hxdemo::Scenario& scenario, const char* eol) {
  std::string text;
  for (const hxdemo::Action& action : scenario.actions) {
    const std::string line = hxdemo::DescribeAction(action);
    CHECK(line.find('\n') == std::string::npos && line.find('\r') == std::string::npos,
          "a described action holds a line break", line);
    text += line;
    text += eol;
  }
  return text;
}

bool SameAction(const hxdemo::Action& x, const hxdemo::Action& y) {
  return x.kind == y.kind && x.a == y.a && x.b == y.b && x.ctrl == y.ctrl && x.path == y.path &&
         x.camera == y.camera;
}

int LineCount(std::string_view text) {
  int lines = 1;
  for (const char c : text) lines += c == '\n' ? 1 : 0;
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  hxdemo::Scenario first;
  hxdemo::ScenarioError error;
  if (!hxdemo::ParseScenario(input, "fuzz.scn", first, error)) {
    const std::string message = error.ToString();
    CHECK(first.actions.empty() && first.name.empty(), "a refused scenario kept actions", message);
    CHECK(error.file == "fuzz.scn", "the error names another file", message);
    CHECK(error.line >= 1 && error.line <= LineCount(input), "the error names no line of the file",
          message);
    CHECK(!error.message.empty(), "the error says nothing", message);
    CHECK(message.size() < 1024, "the error floods the terminal", message);
    for (const char c : message) {
      const auto u = static_cast<unsigned char>(c);
      CHECK(u >= 0x20 && u != 0x7f, "the error echoes a control character", message);
    }
    return 0;
  }

  const std::string written = Written(first, "\n");
  for (const char* eol : {"\n", "\r\n"}) {
    const std::string text = eol[0] == '\n' ? written : Written(first, eol);
    hxdemo::Scenario second;
    CHECK(hxdemo::ParseScenario(text, "fuzz.scn", second, error), "what was written is refused",
          written + " -> " + error.ToString());
    CHECK(second.actions.size() == first.actions.size(), "the written scenario has other actions",
          written);
    for (std::size_t i = 0; i < first.actions.size(); ++i) {
      CHECK(SameAction(first.actions[i], second.actions[i]), "an action reads back changed",
            hxdemo::DescribeAction(first.actions[i]));
      CHECK(second.actions[i].line == static_cast<int>(i) + 1, "an action has the wrong line",
            written);
    }
    CHECK(Written(second, "\n") == written, "writing again gives other text", written);
  }
  return 0;
}
