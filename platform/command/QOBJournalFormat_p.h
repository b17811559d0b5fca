// Formats the detail of a call-journal entry: arguments separated by single spaces. Commands
// appear as their names, numbers as %d / %g, null texts and nodes as "(null)".
#pragma once

#include <platform/command/QOBCommand.h>
#include <platform/object/QOBCallJournal.h>
#include <platform/strings/QOBUnicodeString.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <type_traits>

namespace qob_journal {

inline void AppendOne(std::string& out, const char* text) {
  out += text != nullptr ? text : "(null)";
}
inline void AppendOne(std::string& out, std::string_view text) { out += text; }
inline void AppendOne(std::string& out, const std::string& text) { out += text; }
inline void AppendOne(std::string& out, const QOBString& text) { out += text.ConvertToChar(); }
inline void AppendOne(std::string& out, const QOBUnicodeString& text) {
  out += text.ConvertToChar();
}
inline void AppendOne(std::string& out, const QOBCommand* node) {
  out += node != nullptr ? node->GetName().ConvertToChar() : "(null)";
}
template <typename T>
requires std::is_arithmetic_v<T> || std::is_enum_v<T>
inline void AppendOne(std::string& out, T value) {
  char buffer[48];
  if constexpr (std::is_floating_point_v<T>) {
    std::snprintf(buffer, sizeof buffer, "%g", static_cast<double>(value));
  } else if constexpr (std::is_enum_v<T> || std::is_signed_v<T>) {
    std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(value));
  } else {
    std::snprintf(buffer, sizeof buffer, "%llu", static_cast<unsigned long long>(value));
  }
  out += buffer;
}

template <typename... Ts>
std::string Format(const Ts&... args) {
  std::string out;
  bool first = true;
  ((first ? void(first = false) : void(out += ' '), AppendOne(out, args)), ...);
  return out;
}

}  // namespace qob_journal

/// Records `operation` with its arguments formatted as above, only while the journal records.
/// The recording is an out-of-line cold function, so a journaled function keeps a lean path
/// while the journal is off.
#define QOB_JOURNAL_CALL(operation, ...)                                       \
  do {                                                                         \
    if (QOBCallJournal::IsRecording()) [[unlikely]] {                          \
      const auto qob_record = [&]() __attribute__((noinline, cold)) {          \
        QOBCallJournal::Record((operation), qob_journal::Format(__VA_ARGS__)); \
      };                                                                       \
      qob_record();                                                            \
    }                                                                          \
  } while (0)
