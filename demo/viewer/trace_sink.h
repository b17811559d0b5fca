// A stream buffer that hands every complete line written to it to a callback: the session's
// trace goes to standard output and to the window's trace dock through one of these.
#pragma once

#include <functional>
#include <streambuf>
#include <string>

namespace hxviewer {

class TraceSink : public std::streambuf {
 public:
  explicit TraceSink(std::function<void(const std::string&)> onLine) : _onLine(std::move(onLine)) {}

 protected:
  int_type overflow(int_type ch) override {
    if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
    if (traits_type::to_char_type(ch) == '\n') {
      _onLine(_line);
      _line.clear();
    } else {
      _line += traits_type::to_char_type(ch);
    }
    return ch;
  }

 private:
  std::function<void(const std::string&)> _onLine;
  std::string _line;
};

}  // namespace hxviewer
