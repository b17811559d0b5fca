// 8-bit text.
#include <platform/strings/QOBString.h>

#include <cstring>

// std::string must not be given a null pointer.
QOBString::QOBString(const char* text) : _bytes(text != nullptr ? text : "") {}

bool QOBString::operator==(const char* text) const {
  // A zero byte inside `_bytes` makes this false for every `text`.
  return _bytes == (text != nullptr ? text : "");
}
