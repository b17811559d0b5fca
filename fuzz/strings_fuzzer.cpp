// Fuzzer of the Unicode string service, checked against ICU's C API and plain references.
//
// Input: 8 parameter bytes (split point, search start, substring first and length, search
// mode, number), then the text bytes, split into a haystack and a needle. The text goes
// through both constructors; decoding, length, UTF-8 output, lower-casing, substrings and the
// three search modes are compared with what ICU (or a direct computation on code points)
// answers.
#include <platform/strings/QOBUnicodeString.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_check.h"

namespace {

constexpr const char* kBreachHeading = "strings_fuzzer: mismatch";

std::u16string ToUtf16(const std::u32string& cps) {
  std::u16string out;
  for (char32_t c : cps) {
    if (c <= 0xFFFF) {
      out.push_back(static_cast<char16_t>(c));
    } else {
      out.push_back(static_cast<char16_t>(U16_LEAD(c)));
      out.push_back(static_cast<char16_t>(U16_TRAIL(c)));
    }
  }
  return out;
}

std::u32string FromUtf16(const UChar* units, int32_t length) {
  std::u32string out;
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    U16_NEXT(units, i, length, c);
    out.push_back(static_cast<char32_t>(c));
  }
  return out;
}

// ICU's decoding with U+FFFD for each ill-formed subsequence.
std::u32string IcuDecode(const char* bytes, int32_t length) {
  std::vector<UChar> units(static_cast<std::size_t>(length) + 1);
  int32_t unitCount = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(units.data(), static_cast<int32_t>(units.size()), &unitCount, bytes, length,
                       0xFFFD, nullptr, &status);
  CHECK(U_SUCCESS(status), "ICU could not decode");
  return FromUtf16(units.data(), unitCount);
}

std::string IcuEncode(const std::u32string& cps) {
  const std::u16string units = ToUtf16(cps);
  std::string out(units.size() * 3 + 1, '\0');
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &length,
              reinterpret_cast<const UChar*>(units.data()), static_cast<int32_t>(units.size()),
              &status);
  CHECK(U_SUCCESS(status), "ICU could not encode");
  out.resize(static_cast<std::size_t>(length));
  return out;
}

std::u32string IcuLower(const std::u32string& cps) {
  const std::u16string units = ToUtf16(cps);
  std::vector<UChar> out(units.size() * 3 + 8);
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length = u_strToLower(out.data(), static_cast<int32_t>(out.size()),
                                      reinterpret_cast<const UChar*>(units.data()),
                                      static_cast<int32_t>(units.size()), "", &status);
  CHECK(U_SUCCESS(status), "ICU could not lower-case");
  return FromUtf16(out.data(), length);
}

bool MatchesAt(const std::u32string& text, const std::u32string& needle, std::size_t at) {
  return at + needle.size() <= text.size() && text.compare(at, needle.size(), needle) == 0;
}

// The search as its header describes it, on code points.
int ReferenceSearch(const std::u32string& text, const std::u32string& needle, int start, int mode) {
  if (needle.empty() || mode < 0 || mode > 2) return -1;
  const std::size_t n = text.size();
  const std::size_t from = start < 0 ? 0 : static_cast<std::size_t>(start);
  if (mode == 0) {
    if (from > n) return -1;
    for (std::size_t i = from; i <= n; ++i)
      if (MatchesAt(text, needle, i)) return static_cast<int>(i);
    return -1;
  }
  if (mode == 2) {
    if (from > n) return -1;
    for (std::size_t i = n + 1; i-- > from;)
      if (MatchesAt(text, needle, i)) return static_cast<int>(i);
    return -1;
  }
  const std::size_t last = std::min(from, n);
  for (std::size_t i = last + 1; i-- > 0;)
    if (MatchesAt(text, needle, i)) return static_cast<int>(i);
  return -1;
}

// The same search through ICU's u_strFindFirst / u_strFindLast on UTF-16, mapped back to
// code-point positions.
int IcuSearch(const std::u32string& text, const std::u32string& needle, int start, int mode) {
  if (needle.empty() || mode < 0 || mode > 2) return -1;
  const std::u16string units = ToUtf16(text);
  const std::u16string sub = ToUtf16(needle);
  const auto* s = reinterpret_cast<const UChar*>(units.data());
  const auto* q = reinterpret_cast<const UChar*>(sub.data());
  const std::size_t n = text.size();
  const std::size_t from = start < 0 ? 0 : static_cast<std::size_t>(start);
  auto unitsOf = [&](std::size_t cps) {
    return static_cast<int32_t>(ToUtf16(text.substr(0, cps)).size());
  };
  const UChar* found = nullptr;
  if (mode == 0 || mode == 2) {
    if (from > n) return -1;
    const int32_t offset = unitsOf(from);
    const int32_t rest = static_cast<int32_t>(units.size()) - offset;
    found = mode == 0 ? u_strFindFirst(s + offset, rest, q, static_cast<int32_t>(sub.size()))
                      : u_strFindLast(s + offset, rest, q, static_cast<int32_t>(sub.size()));
  } else {
    const std::size_t end = std::min(std::min(from, n) + needle.size(), n);
    found = u_strFindLast(s, unitsOf(end), q, static_cast<int32_t>(sub.size()));
  }
  if (found == nullptr) return -1;
  return u_countChar32(s, static_cast<int32_t>(found - s));
}

// True when ICU reads the bytes as UTF-8 without a substitution.
bool WellFormed(const std::string& bytes) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  u_strFromUTF8(nullptr, 0, &length, bytes.data(), static_cast<int32_t>(bytes.size()), &status);
  return status == U_BUFFER_OVERFLOW_ERROR || U_SUCCESS(status);
}

std::u32string Prefix(const std::u32string& cps) {
  const std::size_t zero = cps.find(U'\0');
  return zero == std::u32string::npos ? cps : cps.substr(0, zero);
}

int Int16(const std::uint8_t* p) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::uint8_t params[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  const std::size_t head = std::min<std::size_t>(size, 8);
  std::memcpy(params, data, head);
  const auto* text = reinterpret_cast<const char*>(data + head);
  const std::size_t textSize = size - head;
  const std::size_t split = textSize == 0 ? 0 : params[0] % (textSize + 1);
  const int start = Int16(params + 1);
  // NOLINTNEXTLINE(bugprone-signed-char-misuse): the byte is read as signed on purpose
  const int first = static_cast<std::int8_t>(params[3]);
  // NOLINTNEXTLINE(bugprone-signed-char-misuse): the byte is read as signed on purpose
  const int length = static_cast<std::int8_t>(params[4]);
  const int mode = static_cast<std::int8_t>(params[5]) % 5;  // -4..4: unknown modes too
  // Spread over the whole int range (C++20 converts modulo 2^32).
  const int number =
      static_cast<int>(static_cast<std::uint32_t>(params[6] | (params[7] << 8)) * 0x9E3779B1u);

  const QOBUnicodeString hay(text, static_cast<int>(split));
  const QOBUnicodeString needle(text + split, static_cast<int>(textSize - split));
  const std::u32string& cps = hay.CodePoints();

  // Decoding and length.
  CHECK(cps == IcuDecode(text, static_cast<int32_t>(split)), "decoding differs from ICU");
  CHECK(needle.CodePoints() == IcuDecode(text + split, static_cast<int32_t>(textSize - split)),
        "decoding differs from ICU (needle)");
  const std::u16string units = ToUtf16(cps);
  CHECK(hay.GetLengthInChar() == u_countChar32(reinterpret_cast<const UChar*>(units.data()),
                                               static_cast<int32_t>(units.size())),
        "length in characters differs from ICU's count");
  for (char32_t c : cps) CHECK(c <= 0x10FFFF && !U_IS_SURROGATE(c), "a decoded non-scalar value");

  // The zero-terminated constructor reads up to the first zero byte.
  const std::string bytes(text, split);
  const QOBUnicodeString terminated(bytes.c_str());
  const std::size_t zero = bytes.find('\0');
  const std::size_t upTo = zero == std::string::npos ? bytes.size() : zero;
  CHECK(terminated.CodePoints() == IcuDecode(bytes.data(), static_cast<int32_t>(upTo)),
        "the zero-terminated constructor decodes differently");
  CHECK(hay == bytes.c_str() || zero != std::string::npos,
        "a text compares unequal with its own bytes");
  CHECK(terminated == bytes.c_str(), "a text compares unequal with the bytes it was built from");

  // UTF-8 output: ICU's encoding, up to the first U+0000; a round trip gives the text back.
  const char* utf8 = hay.ConvertToChar();
  const std::string out(utf8);
  CHECK(out == IcuEncode(Prefix(cps)), "UTF-8 output differs from ICU's encoding");
  CHECK(QOBUnicodeString(utf8).CodePoints() == Prefix(cps), "UTF-8 round trip changed the text");
  CHECK(WellFormed(out), "UTF-8 output is not well-formed");
  if (zero == std::string::npos && WellFormed(bytes))
    CHECK(out == bytes, "well-formed UTF-8 did not come back byte for byte");
  QOBUnicodeString copy = hay;
  CHECK(std::string(copy.ConvertToChar()) == out, "a copy converts differently");

  // Lower-casing: ICU's full mapping in the root locale.
  QOBUnicodeString lower = hay;
  CHECK(&lower.ToLower() == &lower, "ToLower does not return the text itself");
  CHECK(lower.CodePoints() == IcuLower(cps), "lower-casing differs from ICU");
  CHECK(std::string(lower.ConvertToChar()) == IcuEncode(Prefix(IcuLower(cps))),
        "the lower-cased text converts to stale UTF-8");

  // Substrings.
  const QOBUnicodeString sub = hay.SubString(first, length);
  std::u32string want;
  const std::size_t from = first < 0 ? 0 : static_cast<std::size_t>(first);
  if (length >= 0 && from < cps.size()) want = cps.substr(from, static_cast<std::size_t>(length));
  CHECK(sub.CodePoints() == want, "SubString cut another range");

  // Searching, in the mode asked and in every mode.
  for (int m : {mode, 0, 1, 2}) {
    const int got = hay.SearchSubString(needle, start, m);
    const int ref = ReferenceSearch(cps, needle.CodePoints(), start, m);
    CHECK(got == ref, "SearchSubString differs from the reference search");
    CHECK(ref == IcuSearch(cps, needle.CodePoints(), start, m),
          "the reference search differs from ICU's");
  }
  // A needle cut out of the text is found where it was cut, or earlier / later.
  if (!want.empty()) {
    const QOBUnicodeString cut(want);
    const int f = hay.SearchSubString(cut, 0, QOBUnicodeString::SearchFirst);
    const int l =
        hay.SearchSubString(cut, static_cast<int>(from), QOBUnicodeString::SearchLastBefore);
    CHECK(f >= 0 && f <= static_cast<int>(from), "a cut substring is not found first in place");
    CHECK(l == static_cast<int>(from), "a cut substring is not found last at or before its start");
  }

  // Concatenation, self included.
  QOBUnicodeString joined = hay;
  joined += needle;
  CHECK(joined.CodePoints() == cps + needle.CodePoints(), "+= joined wrongly");
  joined += joined;
  CHECK(joined.GetLengthInChar() == 2 * (hay.GetLengthInChar() + needle.GetLengthInChar()),
        "self-append has the wrong length");
  CHECK(std::string(joined.ConvertToChar()) == IcuEncode(Prefix(joined.CodePoints())),
        "a joined text converts to stale UTF-8");

  // Code points taken as given: non-scalar values become U+FFFD.
  std::u32string raw;
  for (std::size_t i = 0; i + 4 <= textSize && raw.size() < 16; i += 4) {
    std::uint32_t v;
    std::memcpy(&v, text + i, 4);
    raw.push_back(static_cast<char32_t>(v % 0x120000));
  }
  const QOBUnicodeString given(raw);
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const bool scalar = raw[i] <= 0x10FFFF && !U_IS_SURROGATE(raw[i]);
    CHECK(given.CodePoints()[i] == (scalar ? raw[i] : U'\uFFFD'), "a code point was taken wrongly");
  }
  CHECK(given.CodePoints().size() == raw.size(), "code points were dropped or added");

  // Numbers.
  QOBUnicodeString num("x");
  CHECK(num.BuildFromNum(number, "%d") == S_OK && num == std::to_string(number).c_str(),
        "BuildFromNum(%d) differs from the decimal form");
  CHECK(num.BuildFromNum(number, "%x") == E_FAIL && num.IsEmpty(),
        "BuildFromNum accepted another format");
  CHECK(num.BuildFromNum(number, nullptr) == E_FAIL && num.IsEmpty(),
        "BuildFromNum accepted a null format");
  return 0;
}
