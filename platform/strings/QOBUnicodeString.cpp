// Unicode text stored as UTF-32, decoded from and encoded to UTF-8 with ICU.
//
// Invariants: the text holds only Unicode scalar values (no surrogates, nothing above U+10FFFF),
// so encoding never fails; the cache is either empty or the exact UTF-8 of the text, so every
// change to the text clears it and ConvertToChar refills it on demand.
#include <platform/strings/QOBUnicodeString.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Appends the code points of `length` bytes of UTF-8. Each maximal ill-formed subsequence
// (lone continuation byte, truncated sequence, overlong form, encoded surrogate, value past
// U+10FFFF) becomes one U+FFFD, as ICU's converters do. Works on any length: no int32 limit.
void AppendUtf8(std::u32string& out, const char* utf8, std::size_t length) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(utf8);
  out.reserve(out.size() + length);
  std::size_t i = 0;
  while (i < length) {
    UChar32 c;
    U8_NEXT_OR_FFFD(bytes, i, length, c);
    out.push_back(static_cast<char32_t>(c));
  }
}

std::u32string DecodeUtf8(const char* utf8, std::size_t length) {
  std::u32string out;
  if (utf8 != nullptr) AppendUtf8(out, utf8, length);
  return out;
}

bool IsScalarValue(char32_t c) { return c <= 0x10FFFF && !U_IS_SURROGATE(c); }

// Full lower-case mapping of `count` code points starting at `src`, appended to `out`.
// `count` is small enough that the UTF-16 form and its lower-cased result fit ICU's int32_t.
void AppendLowered(std::u32string& out, const char32_t* src, std::size_t count) {
  std::vector<UChar> utf16;
  utf16.reserve(count * 2);
  for (std::size_t i = 0; i < count; ++i) {
    const char32_t c = src[i];
    if (c <= 0xFFFF) {
      utf16.push_back(static_cast<UChar>(c));
    } else {
      utf16.push_back(static_cast<UChar>(U16_LEAD(c)));
      utf16.push_back(static_cast<UChar>(U16_TRAIL(c)));
    }
  }
  const auto srcLength = static_cast<int32_t>(utf16.size());

  // Lower-casing may lengthen the text (U+0130 becomes two code points); retry once with the
  // size ICU asks for.
  std::vector<UChar> lowered(utf16.size() + 16);
  UErrorCode status = U_ZERO_ERROR;
  int32_t loweredLength = u_strToLower(lowered.data(), static_cast<int32_t>(lowered.size()),
                                       utf16.data(), srcLength, "", &status);
  if (status == U_BUFFER_OVERFLOW_ERROR && loweredLength > 0) {
    lowered.resize(static_cast<std::size_t>(loweredLength));
    status = U_ZERO_ERROR;
    loweredLength =
        u_strToLower(lowered.data(), loweredLength, utf16.data(), srcLength, "", &status);
  }
  if (U_FAILURE(status)) {  // not expected for valid input; keep the text as it was
    out.append(src, count);
    return;
  }

  // ICU's output is well-formed UTF-16, so every lead surrogate has its trail.
  for (int32_t i = 0; i < loweredLength;) {
    UChar32 c;
    U16_NEXT(lowered.data(), i, loweredLength, c);
    out.push_back(IsScalarValue(static_cast<char32_t>(c)) ? static_cast<char32_t>(c)
                                                          : kReplacement);
  }
}

}  // namespace

const std::u32string& QOBUnicodeString::Empty() {
  static const std::u32string empty;
  return empty;
}

void QOBUnicodeString::Set(std::u32string text) {
  if (text.empty()) {
    _rep.reset();
  } else if (_rep != nullptr) {
    _rep->text = std::move(text);
    _rep->utf8.reset();
  } else {
    _rep = std::make_unique<Rep>(Rep{std::move(text), {}});
  }
}

QOBUnicodeString::QOBUnicodeString(const char* utf8) {
  Set(DecodeUtf8(utf8, utf8 != nullptr ? std::strlen(utf8) : 0));
}

QOBUnicodeString::QOBUnicodeString(const char* utf8, int length) {
  if (length > 0) Set(DecodeUtf8(utf8, static_cast<std::size_t>(length)));
}

QOBUnicodeString::QOBUnicodeString(std::u32string codePoints) {
  for (char32_t& c : codePoints)
    if (!IsScalarValue(c)) c = kReplacement;
  Set(std::move(codePoints));
}

QOBUnicodeString::QOBUnicodeString(const QOBUnicodeString& other) {
  if (other._rep != nullptr) Set(other._rep->text);
}

QOBUnicodeString& QOBUnicodeString::operator=(const QOBUnicodeString& other) {
  if (this != &other) Set(other.CodePoints());
  return *this;
}

QOBUnicodeString& QOBUnicodeString::operator=(QOBUnicodeString&& other) noexcept {
  if (this != &other) _rep = std::move(other._rep);
  return *this;
}

HRESULT QOBUnicodeString::BuildFromNum(int value, const char* format) {
  _rep.reset();
  if (format == nullptr || std::strcmp(format, "%d") != 0) return E_FAIL;
  const std::string digits = std::to_string(value);  // ASCII, so bytes are code points
  Set(std::u32string(digits.begin(), digits.end()));
  return S_OK;
}

QOBUnicodeString& QOBUnicodeString::operator+=(const QOBUnicodeString& other) {
  if (other._rep == nullptr) return *this;
  if (_rep == nullptr) return *this = other;
  _rep->text += other._rep->text;  // safe when `other` is *this
  _rep->utf8.reset();
  return *this;
}

const char* QOBUnicodeString::ConvertToChar() const {
  if (_rep == nullptr) return "";
  if (_rep->utf8 == nullptr) {
    std::size_t bytes = 0;
    for (const char32_t c : _rep->text) bytes += U8_LENGTH(c);
    auto utf8 = std::make_unique_for_overwrite<char[]>(bytes + 1);
    std::size_t n = 0;
    for (const char32_t c : _rep->text)
      U8_APPEND_UNSAFE(utf8.get(), n, c);  // the text holds scalar values only
    utf8[n] = '\0';
    _rep->utf8 = std::move(utf8);
  }
  return _rep->utf8.get();
}

bool QOBUnicodeString::operator==(const char* utf8) const {
  return CodePoints() == DecodeUtf8(utf8, utf8 != nullptr ? std::strlen(utf8) : 0);
}

QOBUnicodeString QOBUnicodeString::SubString(int first, int length) const {
  if (length < 0) return {};
  const std::size_t start = first < 0 ? 0 : static_cast<std::size_t>(first);
  const std::u32string& text = CodePoints();
  if (start >= text.size()) return {};
  const std::size_t count = std::min(static_cast<std::size_t>(length), text.size() - start);
  QOBUnicodeString result;
  result.Set(text.substr(start, count));
  return result;
}

int QOBUnicodeString::SearchSubString(const QOBUnicodeString& text, int start, int mode) const {
  const std::u32string& needle = text.CodePoints();
  const std::u32string& hay = CodePoints();
  if (needle.empty()) return -1;
  const std::size_t from = start < 0 ? 0 : static_cast<std::size_t>(start);
  std::size_t found = std::u32string::npos;
  switch (mode) {
    case SearchFirst:
      found = hay.find(needle, from);
      break;
    case SearchLastBefore:
      found = hay.rfind(needle, from);
      break;
    case SearchLastFromStart:
      found = hay.rfind(needle);
      if (found != std::u32string::npos && found < from) found = std::u32string::npos;
      break;
    default:
      return -1;
  }
  return found == std::u32string::npos ? -1 : static_cast<int>(found);
}

QOBUnicodeString& QOBUnicodeString::ToLower() {
  // ICU takes int32_t lengths, so very long texts are lowered in slices of this many code
  // points (at most 2^29 UTF-16 units, and the result stays below 2^31). Only a slice edge
  // can lose context such as a word-final sigma, and only in texts this long.
  constexpr std::size_t kSlice = std::size_t{1} << 28;
  const std::u32string& text = CodePoints();
  std::u32string lowered;
  lowered.reserve(text.size());
  for (std::size_t at = 0; at < text.size(); at += kSlice)
    AppendLowered(lowered, text.data() + at, std::min(kSlice, text.size() - at));
  Set(std::move(lowered));
  return *this;
}
