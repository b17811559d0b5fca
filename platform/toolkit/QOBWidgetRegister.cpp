// The register of live widgets and its reports of forgotten ones (debug builds only).
#include <platform/toolkit/QOBWidgetRegister_p.h>

#ifndef NDEBUG

#include <platform/object/QOBCallJournal.h>
#include <platform/toolkit/QOBVidWidget.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory_resource>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

// What the register remembers of a widget: when it was made, and its father's name, which a
// father deleted first takes with it (a father's class is not kept: asking for it would show in
// the call journal at every construction).
struct Entry {
  std::uint64_t serial = 0;
  bool reported = false;
  bool hadFather = false;
  char fatherName[38] = {};  // truncated on a character boundary
};

// The register keeps widgets' addresses disguised (their bits inverted), so that a widget the
// program lost stays unreferenced: LeakSanitizer and memcheck still report it as a leak.
using Key = std::uintptr_t;
Key Disguise(const QOBVidWidget* widget) { return ~reinterpret_cast<Key>(widget); }
const QOBVidWidget* Reveal(Key key) { return reinterpret_cast<const QOBVidWidget*>(~key); }

struct Register {
  // The nodes come from the pool: a widget made after one was destroyed reuses its node.
  std::pmr::unsynchronized_pool_resource pool;
  std::pmr::unordered_map<Key, Entry> entries{&pool};
  std::uint64_t nextSerial = 0;
};

// Made on first use and never destroyed: widgets may end during static destruction, after the
// exit report.
Register& TheRegister() {
  static auto* reg = new Register;
  return *reg;
}
Register* g_register = nullptr;  // null until the first widget, so the exit report costs nothing

struct Mode {
  bool fatal = false;
  bool exitOnly = false;
};

Mode ReadMode() {
  Mode mode;
  const char* value = std::getenv("QOB_FORGOTTEN_WIDGETS");
  std::string_view rest = value != nullptr ? value : "";
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    const std::string_view word = rest.substr(0, comma);
    if (word == "fatal") mode.fatal = true;
    if (word == "exit") mode.exitOnly = true;
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
  }
  return mode;
}

// Copies `text` into `out` (room for `size` bytes with the terminator), cut before a UTF-8
// character that would not fit whole.
void CopyTruncated(const char* text, char* out, std::size_t size) {
  std::size_t n = std::min(std::strlen(text), size - 1);
  if (n < std::strlen(text))
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0U) == 0x80U) --n;
  std::memcpy(out, text, n);
  out[n] = '\0';
}

// A name between quotes, kept on one line: control bytes, quotes and backslashes escaped.
void AppendQuoted(std::string& line, const char* text) {
  line += '"';
  for (const char* p = text; *p != '\0'; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\') {
      line += '\\';
      line += *p;
    } else if (c < 0x20U || c == 0x7FU) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      line += escaped;
    } else {
      line += *p;
    }
  }
  line += '"';
}

void PrintLine(const QOBVidWidget* widget, const Entry& entry, const char* when) {
  std::string line = "platform: forgotten widget ";
  line += widget->IsA();
  line += ' ';
  AppendQuoted(line, widget->GetName().ConvertToChar());
  if (const QOBCommand* father = widget->GetFather()) {
    line += ", father ";
    line += father->IsA();
    line += ' ';
    AppendQuoted(line, father->GetName().ConvertToChar());
  } else if (entry.hadFather) {
    line += ", father ";
    AppendQuoted(line, entry.fatherName);
    line += " (deleted)";
  } else {
    line += ", no father";
  }
  if (widget->IsDestructionRequested()) line += ", destruction requested but no transaction end";
  line += ", ";
  line += when;
  line += '\n';
  std::fputs(line.c_str(), stderr);
}

// Prints the widgets not reported yet, in creation order, and marks them; aborts afterwards in
// fatal mode when anything was printed.
void Report(std::vector<std::pair<const QOBVidWidget*, Entry*>>& found, const char* when,
            const Mode& mode) {
  std::erase_if(found, [](const auto& item) { return item.second->reported; });
  if (found.empty()) return;
  std::sort(found.begin(), found.end(),
            [](const auto& a, const auto& b) { return a.second->serial < b.second->serial; });
  for (auto& [widget, entry] : found) {
    PrintLine(widget, *entry, when);
    entry->reported = true;
  }
  if (mode.fatal) {
    std::fputs("platform: forgotten widgets are fatal (QOB_FORGOTTEN_WIDGETS=fatal): aborting\n",
               stderr);
    std::fflush(stderr);
    std::abort();
  }
  std::fflush(stderr);
}

// Reports the widgets alive at normal exit. A namespace-scope object of the platform library:
// its destructor runs after those of the program's own static objects, which may still
// destroy widgets.
struct ExitReport {
  ExitReport() = default;
  ExitReport(const ExitReport&) = delete;
  ExitReport& operator=(const ExitReport&) = delete;
  ~ExitReport() {
    if (g_register == nullptr) return;
    // The journal's storage may be gone by now; the report's own reads must not reach it.
    QOBCallJournal::Stop();
    std::vector<std::pair<const QOBVidWidget*, Entry*>> found;
    for (auto& [key, entry] : g_register->entries) found.emplace_back(Reveal(key), &entry);
    Report(found, "alive at exit", ReadMode());
  }
};
ExitReport g_exitReport;

}  // namespace

void qob_internal::EnterWidget(QOBVidWidget* widget, const QOBCommand* father) noexcept {
  Register& reg = TheRegister();
  g_register = &reg;
  Entry entry;
  entry.serial = reg.nextSerial++;
  if (father != nullptr) {
    entry.hadFather = true;
    CopyTruncated(father->GetName().ConvertToChar(), entry.fatherName, sizeof entry.fatherName);
  }
  reg.entries.insert_or_assign(Disguise(widget), entry);
}

void qob_internal::LeaveWidget(QOBVidWidget* widget) noexcept {
  if (g_register != nullptr) g_register->entries.erase(Disguise(widget));
}

void qob_internal::ReportWidgetsOfEndingViewer(std::span<QOBVidWidget* const> widgets) noexcept {
  if (g_register == nullptr) return;
  const Mode mode = ReadMode();
  if (mode.exitOnly) return;
  std::vector<std::pair<const QOBVidWidget*, Entry*>> found;
  for (const QOBVidWidget* widget : widgets) {
    const auto it = g_register->entries.find(Disguise(widget));
    if (it != g_register->entries.end()) found.emplace_back(widget, &it->second);
  }
  Report(found, "synchronised to a viewer being destroyed", mode);
}

#endif  // NDEBUG
