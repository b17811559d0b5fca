// Scenario parser: splits lines into words, checks each action's arguments.
#include "scenario.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace hxdemo {

namespace {

// Turns scenario text into a list of actions and writes an action back as a line of that text.
// Both directions read one table: ParseScenario finds a row by a line's first word, DescribeAction
// by the action's kind. A line's comment is cut off before its words are checked, except on a
// model line, whose path may hold a '#' and so is read from the uncut line. The first bad line
// ends parsing with an error and an empty scenario. LoadScenarioFile reads the file, hands its
// text to ParseScenario and then resolves relative model paths against the scenario's folder.
struct Grammar {
  ActionKind kind;
  const char* keyword;
  const char* usage;  // what a well-formed line looks like
  // Number of words required after the keyword, an optional `ctrl` not counted. A negative value
  // means the rest of the line is one path, so it must be tested before any comparison with a word
  // count.
  int arguments;
  // For an action that takes one word: the words it takes, in the order of their values.
  const char* const* choices = nullptr;
  // Must equal the length of `choices`: parsing and DescribeAction both index the array up to this
  // count.
  int choiceCount = 0;
};

// A word's position is the number stored in Action::a, so "dim" is 2. Reordering the words changes
// what parsed actions mean.
constexpr const char* kOcclusionWords[] = {"off", "hide", "dim", "dim-inert"};
// "off" comes first so that it is stored as 0, although the usage texts name "on" first.
constexpr const char* kOnOff[] = {"off", "on"};
constexpr const char* kKeyWords[] = {"tab", "shift+tab", "enter", "space"};

// The order of the rows is the order in which the unknown-action message lists the keywords.
// Activate and opaque-hits count one argument, but ParseScenario checks that argument in branches
// of their own, before the general number parsing. A new row with more than two numbers needs
// storage set up there and in DescribeAction, as camera has; other rows have only `a` and `b`.
constexpr Grammar kGrammar[] = {
    {ActionKind::Orbit, "orbit", "orbit <yaw> <pitch>", 2},
    {ActionKind::Pan, "pan", "pan <dx> <dy>", 2},
    {ActionKind::Zoom, "zoom", "zoom <factor>", 1},
    {ActionKind::Move, "move", "move <x> <y>", 2},
    {ActionKind::Press, "press", "press <x> <y> [ctrl]", 2},
    {ActionKind::Release, "release", "release <x> <y> [ctrl]", 2},
    {ActionKind::Click, "click", "click <x> <y> [ctrl]", 2},
    {ActionKind::Render, "render", "render", 0},
    {ActionKind::EndTransaction, "end-transaction", "end-transaction", 0},
    {ActionKind::Viewport, "viewport", "viewport <w> <h>", 2},
    {ActionKind::Camera, "camera", "camera <eye x y z> <target x y z> <up x y z> <fov>", 10},
    {ActionKind::OpenModel, "model", "model <path>", -1},  // the rest of the line
    {ActionKind::Occlusion, "occlusion", "occlusion off|hide|dim|dim-inert", 1, kOcclusionWords, 4},
    {ActionKind::Declutter, "declutter", "declutter on|off", 1, kOnOff, 2},
    {ActionKind::Indicators, "indicators", "indicators on|off", 1, kOnOff, 2},
    {ActionKind::Escape, "escape", "escape", 0},
    {ActionKind::Key, "key", "key tab|shift+tab|enter|space", 1, kKeyWords, 4},
    {ActionKind::Activate, "activate", "activate <button>", 1},  // a name, not a number
    {ActionKind::Fade, "fade", "fade <ms>", 1},
    {ActionKind::Band, "band", "band <px>", 1},
    {ActionKind::Wait, "wait", "wait <ms>", 1},
    {ActionKind::OpaqueHits, "opaque-hits", "opaque-hits <alpha 0-255>|off", 1},
};

// Actions whose one number is a duration or a distance: none below 0.
bool TakesNonNegative(ActionKind kind) {
  return kind == ActionKind::Fade || kind == ActionKind::Band || kind == ActionKind::Wait;
}

// Pointer buttons take a trailing `ctrl`: the key held with them.
bool TakesCtrl(ActionKind kind) {
  return kind == ActionKind::Press || kind == ActionKind::Release || kind == ActionKind::Click;
}

// The viewport error message spells this limit out as text, so the two must change together.
constexpr double kMaxViewport = 16384.0;

const Grammar& GrammarOf(ActionKind kind) {
  for (const Grammar& g : kGrammar)
    if (g.kind == kind) return g;
  // A kind without a row would be described as "orbit", so each new ActionKind needs its row in
  // the table.
  return kGrammar[0];
}

// The words are views into `line`, so they last only as long as the text behind it. ParseScenario
// also relies on this to work out a word's offset from its data pointer.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    // Blanks at the end of a line leave `start` equal to `i`, and no empty word is added: "zoom 2
    // " gives two words.
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

// A finite decimal number, the whole word; a leading '+' is allowed.
bool ParseNumber(std::string_view word, double& out) {
  // std::from_chars does not accept a leading '+', so it is taken off first. A lone "+" then
  // leaves nothing and is refused.
  if (!word.empty() && word.front() == '+') word.remove_prefix(1);
  if (word.empty() || word.front() == '+') return false;
  double value = 0.0;
  const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
  // The end check refuses a number with a tail, such as "3px". std::from_chars also reads "inf"
  // and "nan", which the finite check turns away. `out` keeps its old value on failure.
  if (ec != std::errc() || end != word.data() + word.size() || !std::isfinite(value)) return false;
  out = value;
  return true;
}

std::string KeywordList() {
  std::string list;
  const std::size_t count = sizeof kGrammar / sizeof kGrammar[0];
  for (std::size_t i = 0; i < count; ++i) {
    // Before the last keyword comes " or ", before the others a comma, as in "a, b or c".
    if (i > 0) list += i + 1 == count ? " or " : ", ";
    list += kGrammar[i].keyword;
  }
  return list;
}

// The shortest text that reads back as the same double.
std::string FormatNumber(double value) {
  // The shortest form of a double takes at most 24 characters, so the buffer is large enough.
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return ec == std::errc() ? std::string(buffer, end) : std::string("nan");
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool IsControl(char ch) {
  // Where char is signed, bytes from 0x80 up are negative and would pass the test below 0x20. The
  // cast keeps UTF-8 text from being taken for control characters.
  const auto c = static_cast<unsigned char>(ch);
  return c < 0x20 || c == 0x7f;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

constexpr char kHexDigits[] = "0123456789abcdef";

// Whether the plain form of a model path would read back as other bytes: the reader trims
// blanks, cuts the line's CR and a comment at a '#' after a blank, and takes a leading '"' as
// the start of the quoted form.
bool NeedsQuotes(std::string_view path) {
  if (path.empty()) return false;
  if (path.front() == '"' || path.front() == '#' || IsBlank(path.front()) || IsBlank(path.back()))
    return true;
  for (std::size_t i = 0; i < path.size(); ++i) {
    // "a #1.obj" needs quotes because its '#' follows a blank; "a#1.obj" does not. A line feed
    // inside a path counts as a control character, so it is escaped and cannot end the line early.
    if (IsControl(path[i]) || (path[i] == '#' && i > 0 && IsBlank(path[i - 1]))) return true;
  }
  return false;
}

// The quoted form: '"' and '\\' escaped with a backslash, control characters as \xNN; every
// other byte (UTF-8 included) as it is.
std::string Quoted(std::string_view path) {
  std::string out = "\"";
  for (const char ch : path) {
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += ch;
    } else if (IsControl(ch)) {
      // Exactly two digits are written, the high half first: a line feed becomes \x0a. Unquote
      // reads exactly two, so a hex letter that follows in the path is not taken into the escape.
      const auto c = static_cast<unsigned char>(ch);
      out += "\\x";
      out += kHexDigits[c >> 4];
      out += kHexDigits[c & 15];
    } else {
      out += ch;
    }
  }
  out += '"';
  return out;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads the quoted form at the start of `text` (which begins with '"') into `path`; `rest` is
// what follows the closing quote. On a missing quote or a bad escape, says why in `error`.
bool Unquote(std::string_view text, std::string& path, std::string_view& rest, std::string& error) {
  path.clear();
  // Starts after the opening quote. On failure `path` may hold the part read so far, so it is of
  // use only when the result is true.
  for (std::size_t i = 1; i < text.size(); ++i) {
    const char ch = text[i];
    if (ch == '"') {
      rest = text.substr(i + 1);
      return true;
    }
    if (ch != '\\') {
      path += ch;
      continue;
    }
    if (i + 1 < text.size() && (text[i + 1] == '"' || text[i + 1] == '\\')) {
      path += text[++i];
      continue;
    }
    // The length test comes first so that both digits exist before they are read. \x41 gives 4 *
    // 16 + 1 = 65, the letter A; `i` moves on by 3 here and by one more in the loop.
    if (i + 3 < text.size() && text[i + 1] == 'x' && HexValue(text[i + 2]) >= 0 &&
        HexValue(text[i + 3]) >= 0) {
      path += static_cast<char>(HexValue(text[i + 2]) * 16 + HexValue(text[i + 3]));
      i += 3;
      continue;
    }
    // The message shows four characters of a bad \x escape and two of another one. substr stops at
    // the end of the text, and passing the same number as the limit keeps Printable from adding
    // dots.
    const std::size_t shown = i + 1 < text.size() && text[i + 1] == 'x' ? 4 : 2;
    error = "bad escape '" + Printable(text.substr(i, shown), shown) +
            "' in the quoted path (expected \\\", \\\\ or \\x and two hex digits)";
    return false;
  }
  error = "the quoted path has no closing '\"'";
  return false;
}

}  // namespace

std::string ScenarioError::ToString() const {
  // Lines count from 1, so 0 marks an error that concerns the whole file, as when it cannot be
  // read.
  if (line <= 0) return file + ": " + message;
  return file + ":" + std::to_string(line) + ": " + message;
}

std::string Printable(std::string_view text, std::size_t limit) {
  std::string out;
  // The limit counts input bytes before escaping, so the result can be longer than it. Whether
  // text was cut is noted before `text` is shortened, for the dots at the end.
  const bool cut = text.size() > limit;
  if (cut) text = text.substr(0, limit);
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7f) {
      out += "\\x";
      out += kHexDigits[c >> 4];
      out += kHexDigits[c & 15];
    } else {
      out += ch;
    }
  }
  if (cut) out += "...";
  return out;
}

const char* ActionKeyword(ActionKind kind) { return GrammarOf(kind).keyword; }

std::string DescribeAction(const Action& action) {
  const Grammar& g = GrammarOf(action.kind);
  std::string text = g.keyword;
  // The special cases are taken before the number loop because their values are not plain numbers:
  // a path that may need quotes, a name, "off" for 0, or a word from the row's choices.
  if (g.arguments < 0)
    return text + " " + (NeedsQuotes(action.path) ? Quoted(action.path) : action.path);
  if (action.kind == ActionKind::Activate) return text + " " + action.path;
  if (action.kind == ActionKind::OpaqueHits)
    return text + " " + (action.a == 0.0 ? std::string("off") : FormatNumber(action.a));
  if (g.choices != nullptr) {
    const int value = static_cast<int>(action.a);
    // A value outside the choices gives "?", which ParseScenario refuses, instead of reading past
    // the array.
    return text + " " + (value >= 0 && value < g.choiceCount ? g.choices[value] : "?");
  }
  for (int i = 0; i < g.arguments; ++i) {
    text += ' ';
    text +=
        FormatNumber(action.kind == ActionKind::Camera ? action.camera[static_cast<std::size_t>(i)]
                     : i == 0                          ? action.a
                                                       : action.b);
  }
  if (action.ctrl && TakesCtrl(action.kind)) text += " ctrl";
  return text;
}

bool ParseScenario(std::string_view text, const std::string& name, Scenario& out,
                   ScenarioError& error) {
  Scenario parsed;
  parsed.name = name;
  // Clears `out` as well as filling `error`, so a caller never sees part of a scenario. It returns
  // false so that an error can be reported in one return statement.
  auto fail = [&](int line, std::string message) {
    error = ScenarioError{name, line, std::move(message)};
    out = Scenario{};
    return false;
  };

  // A UTF-8 byte-order mark, as some editors write one.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);

  int lineNumber = 0;
  std::size_t pos = 0;
  // The comparison includes the end so that empty text, or text ending in a line feed, gives one
  // last empty line, which is skipped as blank. After the last line `pos` is size + 1 and the loop
  // ends.
  while (pos <= text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Kept for model lines: the next step cuts `line` at its first '#', which may belong to a file
    // name.
    const std::string_view whole = line;
    if (const std::size_t hash = line.find('#'); hash != std::string_view::npos)
      line = line.substr(0, hash);

    const std::vector<std::string_view> words = Words(line);
    if (words.empty()) continue;

    const Grammar* grammar = nullptr;
    for (const Grammar& g : kGrammar)
      if (words[0] == g.keyword) grammar = &g;
    if (grammar == nullptr) {
      return fail(lineNumber,
                  "unknown action '" + Printable(words[0]) + "', expected " + KeywordList());
    }

    if (grammar->arguments < 0) {
      // The path is the rest of the line: a '#' right after a space or tab starts a comment,
      // any other '#' belongs to the file name. A path that starts with '"' is quoted, with
      // escapes, and only blanks and a comment may follow it.
      const std::size_t keyword = whole.find(grammar->keyword);
      // The search finds the keyword itself, since only blanks can stand before the first word.
      std::string_view rest = whole.substr(keyword + std::strlen(grammar->keyword));
      std::string path;
      if (const std::string_view start = Trim(rest); !start.empty() && start.front() == '"') {
        std::string why;
        if (!Unquote(start, path, rest, why))
          return fail(lineNumber, "expected 'model <path>': " + why);
        rest = Trim(rest);
        // After a closing quote a '#' starts a comment even without a blank before it.
        if (!rest.empty() && rest.front() != '#') {
          return fail(lineNumber, "expected 'model <path>': only a comment may follow the " +
                                      std::string("closing quote (found '") + Printable(rest) +
                                      "')");
        }
      } else {
        // Starts at 1 because it looks at the character before. " a #b" is cut to "a", while "
        // a#b" stays whole.
        for (std::size_t i = 1; i < rest.size(); ++i) {
          if (rest[i] == '#' && IsBlank(rest[i - 1])) {
            rest = rest.substr(0, i);
            break;
          }
        }
        path = std::string(Trim(rest));
      }
      if (path.empty()) return fail(lineNumber, "expected 'model <path>', with a path after it");
      // A NUL can come from the text itself or from \x00 in a quoted path. File functions that
      // take C strings would stop at it and open another name.
      if (path.find('\0') != std::string::npos)
        return fail(lineNumber, "expected 'model <path>': the path holds a NUL byte");
      Action action;
      action.kind = grammar->kind;
      action.line = lineNumber;
      action.path = std::move(path);
      parsed.actions.push_back(std::move(action));
      continue;
    }

    // What follows the keyword, fit for a message.
    const auto afterKeyword = [&] {
      return Printable(Trim(
          line.substr(static_cast<std::size_t>(words[0].data() - line.data()) + words[0].size())));
    };
    int given = static_cast<int>(words.size()) - 1;
    // `ctrl` counts only as the one word beyond the numbers. "press 10 20 ctrl" has three words
    // given, reduced to two below; in "press 10 ctrl" it stands in a number's place and is refused
    // as one.
    const bool ctrl =
        TakesCtrl(grammar->kind) && given == grammar->arguments + 1 && words.back() == "ctrl";
    if (ctrl) --given;
    if (grammar->choices != nullptr) {
      int value = -1;
      // The test of `given` guards words[1] and leaves `value` at -1 when there is no word or more
      // than one, so those lines get the same error as an unknown word.
      for (int i = 0; i < grammar->choiceCount && given == 1; ++i)
        if (words[1] == grammar->choices[i]) value = i;
      if (value < 0) {
        return fail(lineNumber, "expected '" + std::string(grammar->usage) + "' (found '" +
                                    afterKeyword() + "')");
      }
      Action action;
      action.kind = grammar->kind;
      action.line = lineNumber;
      action.a = value;
      parsed.actions.push_back(action);
      continue;
    }
    if (grammar->kind == ActionKind::Activate) {
      // A button's name: one word of letters, digits, '-' or '_', as the panel names them.
      const bool named =
          given == 1 && std::all_of(words[1].begin(), words[1].end(), [](char c) {
            // isalnum is undefined for negative values other than EOF, hence the cast for bytes
            // above 0x7f.
            return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_';
          });
      if (!named) {
        return fail(lineNumber,
                    "expected 'activate <button>', with one name of letters, digits, "
                    "'-' or '_' (found '" +
                        afterKeyword() + "')");
      }
      Action action;
      action.kind = grammar->kind;
      action.line = lineNumber;
      action.path = std::string(words[1]);
      parsed.actions.push_back(std::move(action));
      continue;
    }
    if (grammar->kind == ActionKind::OpaqueHits) {
      // `off`, or an alpha: a whole number from 0 (the same as off) to 255.
      double alpha = 0.0;
      // "off" is matched before ParseNumber runs, so `alpha` stays 0 for it.
      const bool valid =
          given == 1 && (words[1] == "off" || (ParseNumber(words[1], alpha) && alpha >= 0.0 &&
                                               alpha <= 255.0 && alpha == std::floor(alpha)));
      if (!valid) {
        return fail(lineNumber, "expected '" + std::string(grammar->usage) + "' (found '" +
                                    afterKeyword() + "')");
      }
      Action action;
      action.kind = grammar->kind;
      action.line = lineNumber;
      action.a = alpha + 0.0;  // -0 reads as 0
      parsed.actions.push_back(action);
      continue;
    }
    // A last word that is not a number gets this clearer message. One that is, as in "click 1 2
    // 3", goes on to the count error below, which reports 3 found.
    if (TakesCtrl(grammar->kind) && given == grammar->arguments + 1) {
      double number = 0.0;
      if (!ParseNumber(words.back(), number)) {
        return fail(lineNumber, "expected '" + std::string(grammar->usage) + "': only 'ctrl' may " +
                                    "follow the numbers (found '" + Printable(words.back()) + "')");
      }
    }
    if (given != grammar->arguments) {
      std::string message = "expected '" + std::string(grammar->usage) + "'";
      message += grammar->arguments == 0 ? ", with nothing after it"
                                         : ", with " + std::to_string(grammar->arguments) +
                                               (grammar->arguments == 1 ? " number" : " numbers");
      message += " (found " + std::to_string(given) + ")";
      return fail(lineNumber, message);
    }

    Action action;
    action.kind = grammar->kind;
    action.line = lineNumber;
    action.ctrl = ctrl;
    // Entries without a target stay null, so the count check above must come before the loop that
    // writes through them. Camera points the entries at its own array, which must not be longer
    // than this one.
    double* slots[10] = {&action.a, &action.b};
    if (action.kind == ActionKind::Camera)
      for (std::size_t i = 0; i < action.camera.size(); ++i) slots[i] = &action.camera[i];
    for (int i = 0; i < given; ++i) {
      if (!ParseNumber(words[static_cast<std::size_t>(i) + 1], *slots[i])) {
        return fail(lineNumber, "expected '" + std::string(grammar->usage) + "': '" +
                                    Printable(words[static_cast<std::size_t>(i) + 1]) +
                                    "' is not a finite number");
      }
    }
    if (action.kind == ActionKind::Zoom && !(action.a > 0.0)) {
      return fail(lineNumber, "expected 'zoom <factor>' with a factor above 0 (found " +
                                  Printable(words[1]) + ")");
    }
    if (TakesNonNegative(action.kind) && !(action.a >= 0.0)) {
      return fail(lineNumber, "expected '" + std::string(grammar->usage) +
                                  "' with a number of 0 or more (found " + Printable(words[1]) +
                                  ")");
    }
    if (action.kind == ActionKind::Viewport) {
      for (const double v : {action.a, action.b}) {
        // Both limits are allowed; a fraction such as 800.5 is refused, not rounded.
        if (v < 1.0 || v > kMaxViewport || v != std::floor(v)) {
          return fail(lineNumber,
                      "expected 'viewport <w> <h>' with whole numbers from 1 to 16384 (found " +
                          Printable(words[1]) + " " + Printable(words[2]) + ")");
        }
      }
    }
    parsed.actions.push_back(action);
  }
  // `out` is filled only once every line has passed. Text with nothing but blanks and comments
  // succeeds with no actions.
  out = std::move(parsed);
  return true;
}

bool LoadScenarioFile(const std::string& path, Scenario& out, ScenarioError& error) {
  std::error_code ec;
  std::ifstream file;
  // The check keeps a folder from being opened as a file, and with `ec` it reports trouble without
  // throwing. Binary mode leaves line endings as they are; ParseScenario drops the CR.
  if (std::filesystem::is_regular_file(path, ec)) file.open(path, std::ios::binary);
  if (!file.is_open()) {
    error = ScenarioError{path, 0, "cannot read the scenario file"};
    out = Scenario{};
    return false;
  }
  std::ostringstream text;
  text << file.rdbuf();
  if (!ParseScenario(text.str(), path, out, error)) return false;
  // Model paths are written relative to the scenario, so a recorded session travels with it.
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  // Only paths loaded from a file are changed; ParseScenario alone leaves them as written. The
  // built-in model's name is not a file path and absolute paths need no folder, so both stay. For
  // a scenario in folder "a", "../m.obj" becomes "m.obj".
  for (Action& action : out.actions) {
    if (action.kind == ActionKind::OpenModel && action.path != kBuiltInModel &&
        std::filesystem::path(action.path).is_relative())
      action.path = (folder / action.path).lexically_normal().string();
  }
  return true;
}

}  // namespace hxdemo
