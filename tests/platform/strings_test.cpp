// String service: UTF-8 decoding and encoding, code-point positions, searching, sub-strings,
// number formatting, concatenation, assignment and lower-casing.
#include <gtest/gtest.h>
#include <platform/strings/QOBString.h>
#include <platform/strings/QOBUnicodeString.h>
#include <unicode/ustring.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// "U+0041 U+FFFD" form, so a failing comparison shows which code point differs.
std::string Hex(const std::u32string& text) {
  // Returns an empty string for empty text, which is also how the separator is chosen: a space
  // goes in front of a code point once something has been written.
  std::string out;
  for (const char32_t c : text) {
    // The longest piece is a space, "U+" and eight hex digits, as for 0xFFFFFFFF in the encoding
    // test; with the terminator that is 12 of the 16 bytes.
    char buffer[16];
    // %04X is a minimum width, so U+1F600 prints with five digits and is not cut.
    std::snprintf(buffer, sizeof buffer, "%sU+%04X", out.empty() ? "" : " ",
                  static_cast<unsigned>(c));
    out += buffer;
  }
  return out;
}

// Byte counterpart of Hex, used where the raw UTF-8 matters; "\xE2\x82" becomes "E2 82".
std::string HexBytes(const std::string& bytes) {
  std::string out;
  // The loop variable has to be unsigned: where char is signed, 0xE2 would be widened with its
  // sign and print as FFFFFFE2.
  for (const unsigned char b : bytes) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%s%02X", out.empty() ? "" : " ", b);
    out += buffer;
  }
  return out;
}

// ICU's own converter, used as the reference decoder: UTF-8 with U+FFFD substitution.
std::u32string IcuDecode(const std::string& bytes) {
  // Works in two steps, UTF-8 to UTF-16 and then UTF-16 to UTF-32, because ICU's substituting
  // converter writes UTF-16. The first call has no destination and just measures how many units
  // are needed.
  UErrorCode status = U_ZERO_ERROR;
  int32_t units = 0;
  u_strFromUTF8WithSub(nullptr, 0, &units, bytes.data(), static_cast<int32_t>(bytes.size()), 0xFFFD,
                       nullptr, &status);
  std::u16string utf16(static_cast<std::size_t>(units), u'\0');
  // Measuring with zero capacity leaves a buffer overflow error in status for non-empty input, and
  // ICU functions return at once when handed a failed status, so it must be cleared before the
  // real conversion.
  status = U_ZERO_ERROR;
  // The buffer has exactly the measured size with no room for a terminator. ICU reports that as a
  // warning, which U_SUCCESS accepts.
  u_strFromUTF8WithSub(utf16.data(), units, &units, bytes.data(),
                       static_cast<int32_t>(bytes.size()), 0xFFFD, nullptr, &status);
  EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  // UTF-32 needs no more units than UTF-16, so this size is enough. A surrogate pair shrinks to
  // one code point: "a😀b" is 4 units but 3 code points, and the resize below drops the unused
  // tail.
  std::u32string out(utf16.size(), U'\0');
  int32_t count = 0;
  status = U_ZERO_ERROR;
  u_strToUTF32(reinterpret_cast<UChar32*>(out.data()), static_cast<int32_t>(out.size()), &count,
               utf16.data(), units, &status);
  EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  out.resize(static_cast<std::size_t>(count));
  return out;
}

// True when `bytes` is well-formed UTF-8 (ICU's strict conversion accepts it).
bool IsWellFormedUtf8(const std::string& bytes) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t units = 0;
  // Converts into nothing: ICU still walks the input and reports an ill-formed sequence through
  // status, so no buffer is needed to get the answer.
  u_strFromUTF8(nullptr, 0, &units, bytes.data(), static_cast<int32_t>(bytes.size()), &status);
  // With zero capacity, good non-empty input ends in the overflow error and empty input in the
  // not-terminated warning. The overflow code counts as a failure for U_SUCCESS, so it has to be
  // named here or valid text would be rejected.
  return status == U_BUFFER_OVERFLOW_ERROR || status == U_STRING_NOT_TERMINATED_WARNING ||
         U_SUCCESS(status);
}

// Passes the length explicitly, so a zero byte inside the input is decoded like other bytes and
// does not end the text. The long mixed input depends on this.
QOBUnicodeString FromBytes(const std::string& bytes) {
  return QOBUnicodeString(bytes.data(), static_cast<int>(bytes.size()));
}

// The UTF-8 of ConvertToChar, up to its terminating zero.
std::string Utf8(const QOBUnicodeString& text) { return text.ConvertToChar(); }

// ---------------------------------------------------------------------------------------------
// Decoding

struct DecodeCase {
  const char* label;
  // Often ill-formed on purpose. It is built from a literal without a length, so it cannot hold a
  // zero byte; the tests rely on that when they decode the same bytes again through c_str().
  std::string bytes;
  // One U+FFFD stands for the longest run of bytes that could still begin a valid sequence. E2 82
  // before 'z' gives one, but E0 80 AF gives three, because 80 may not follow E0 and so no two of
  // the bytes belong together.
  std::u32string expected;
};

// Shared by the decoding and the round-trip test, so a new entry is checked in both directions.
// The table is built on the first call and lives until the program ends, which keeps the returned
// reference valid.
const std::vector<DecodeCase>& DecodeCases() {
  static const std::vector<DecodeCase> cases = {
      {"empty", "", U""},
      {"ascii", "abc.png", U"abc.png"},
      {"accented, 9 code points in 10 bytes", "Ícone.PNG", U"Ícone.PNG"},
      {"CJK, 3 bytes each", "日本語.txt", U"日本語.txt"},
      {"emoji outside the BMP", "a😀b", U"a\U0001F600b"},
      {"two-byte boundaries", "\xC2\x80\xDF\xBF", U"\u0080\u07FF"},
      {"three-byte boundaries", "\xE0\xA0\x80\xEF\xBF\xBF", U"\u0800\uFFFF"},
      {"four-byte boundaries", "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", U"\U00010000\U0010FFFF"},
      {"lone continuation byte", "a\x80z", U"a\uFFFDz"},
      {"run of continuation bytes", "\x80\xBF\x80", U"\uFFFD\uFFFD\uFFFD"},
      {"truncated 3-byte sequence mid-text", "a\xE2\x82z", U"a\uFFFDz"},
      {"truncated 3-byte sequence at the end", "a\xE2\x82", U"a\uFFFD"},
      {"truncated 4-byte sequence at the end", "\xF0\x9F\x98", U"\uFFFD"},
      {"lead byte followed by a lead byte", "\xC3\xC3\xA9", U"\uFFFD\u00E9"},
      {"overlong 2-byte NUL", "\xC0\x80", U"\uFFFD\uFFFD"},
      {"overlong 2-byte '/'", "\xC1\xAF", U"\uFFFD\uFFFD"},
      {"overlong 3-byte", "\xE0\x80\xAF", U"\uFFFD\uFFFD\uFFFD"},
      {"overlong 4-byte", "\xF0\x80\x80\xAF", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"encoded surrogate", "\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"bytes never used in UTF-8", "\xF5\xFE\xFF", U"\uFFFD\uFFFD\uFFFD"},
      {"valid text around invalid bytes", "é\xFF€", U"é\uFFFD€"},
      {"U+FFFD itself", "\xEF\xBF\xBD", U"\uFFFD"},
  };
  return cases;
}

TEST(UnicodeStringDecode, CountsCodePointsAndReplacesEachIllFormedSequence) {
  for (const DecodeCase& c : DecodeCases()) {
    SCOPED_TRACE(c.label);
    const QOBUnicodeString counted = FromBytes(c.bytes);
    // Both sides are compared as hex text, so a failure prints the code points even when they are
    // unprintable.
    EXPECT_EQ(Hex(counted.CodePoints()), Hex(c.expected));
    EXPECT_EQ(counted.GetLengthInChar(), static_cast<int>(c.expected.size()));
    EXPECT_EQ(counted.IsEmpty(), c.expected.empty());

    // The constructor that takes a terminated string must agree with the counted one on the same
    // bytes.
    const QOBUnicodeString terminated(c.bytes.c_str());
    EXPECT_EQ(Hex(terminated.CodePoints()), Hex(c.expected));
    // Holds for ill-formed bytes too, because the right-hand side is decoded by the same rules
    // before the comparison.
    EXPECT_TRUE(terminated == c.bytes.c_str());
    EXPECT_FALSE(terminated != c.bytes.c_str());
    EXPECT_TRUE(terminated == QOBUnicodeString(c.expected));
  }
}

TEST(UnicodeStringDecode, ConvertToCharGivesWellFormedUtf8ThatDecodesToTheSameText) {
  for (const DecodeCase& c : DecodeCases()) {
    SCOPED_TRACE(c.label);
    const QOBUnicodeString text = FromBytes(c.bytes);
    const std::string utf8 = Utf8(text);
    // Bad input bytes must not leak through: whatever was decoded, the output has to satisfy ICU's
    // strict converter.
    EXPECT_TRUE(IsWellFormedUtf8(utf8)) << HexBytes(utf8);
    EXPECT_EQ(Hex(QOBUnicodeString(utf8.c_str()).CodePoints()), Hex(c.expected));
    // Identical bytes can be asked for just when the input was well-formed. "a\x80z" comes back as
    // 61 EF BF BD 7A, since the replacement character is encoded as ordinary text.
    if (IsWellFormedUtf8(c.bytes)) {
      EXPECT_EQ(HexBytes(utf8), HexBytes(c.bytes));
    }
  }
}

TEST(UnicodeStringDecode, AgreesWithIcuOnLongMixedInput) {
  // Deterministic bytes weighted towards lead and continuation bytes, so sequences of every
  // kind, complete or cut, occur throughout a long text.
  std::string bytes;
  // A fixed seed and unsigned 32-bit arithmetic, which wraps by definition, give the same bytes on
  // every platform, so a failure can be repeated.
  std::uint32_t state = 12345;
  for (int i = 0; i < 200000; ++i) {
    state = state * 1664525u + 1013904223u;
    // Takes the top eight bits, because the low bits of a generator that wraps at a power of two
    // repeat after short periods.
    const unsigned r = state >> 24;
    static const unsigned char kPool[] = {'a',  '.',  0x80, 0x8F, 0x9F, 0xA0, 0xBF, 0xC0,
                                          0xC2, 0xDF, 0xE0, 0xE2, 0xED, 0xEF, 0xF0, 0xF4,
                                          0xF5, 0xFF, 0x82, 0xAC, 0x98, 0x90, 0xB0, 0x00};
    // The pool has 24 entries and r runs from 0 to 255, so each entry turns up 10 or 11 times in
    // 256 values of r. Zero is among them, which is why the text is built from a counted buffer.
    bytes.push_back(static_cast<char>(kPool[r % sizeof kPool]));
  }
  const QOBUnicodeString text = FromBytes(bytes);
  const std::u32string reference = IcuDecode(bytes);
  // Different sizes stop the test here. The comparison below is a plain true or false, so a
  // mismatch does not print the whole text.
  ASSERT_EQ(text.CodePoints().size(), reference.size());
  EXPECT_TRUE(text.CodePoints() == reference);
  EXPECT_TRUE(IsWellFormedUtf8(Utf8(text)));
}

TEST(UnicodeStringDecode, CountedConstructorReadsExactlyLengthBytes) {
  // The literal holds 6 bytes before its own terminator. The lengths in the table stay within
  // that, so a result with more characters would mean a read past the requested length.
  const char bytes[] = "a\0b\xE2\x82\xAC";  // 'a', NUL, 'b', then the 3 bytes of U+20AC
  struct Case {
    const char* utf8;
    // Zero and negative lengths give empty text, down to INT_MIN. A null pointer does the same
    // even with length 5, so the length must not be trusted to mean there is something to read.
    int length;
    // Expectations that contain a zero pass their size, 4, to the constructor; without it the
    // literal would end after 'a'.
    std::u32string expected;
  } cases[] = {
      {bytes, 6, std::u32string(U"a\0b\u20AC", 4)},  // the zero byte is a character
      {bytes, 5, std::u32string(U"a\0b\uFFFD", 4)},  // cut inside the euro sign
      {bytes, 1, U"a"},
      {bytes, 0, U""},
      {bytes, -1, U""},
      {bytes, INT_MIN, U""},
      {nullptr, 5, U""},
      {nullptr, 0, U""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    const QOBUnicodeString text(c.utf8, c.length);
    EXPECT_EQ(Hex(text.CodePoints()), Hex(c.expected));
  }
}

TEST(UnicodeStringDecode, NullIsEmptyText) {
  const QOBUnicodeString fromNull(nullptr);
  EXPECT_TRUE(fromNull.IsEmpty());
  // Null input still yields a readable empty string, so callers need not check the returned
  // pointer.
  EXPECT_STREQ(fromNull.ConvertToChar(), "");
  EXPECT_TRUE(fromNull == nullptr);
  EXPECT_TRUE(fromNull == "");
  EXPECT_TRUE(QOBUnicodeString("x") != nullptr);
}

// ---------------------------------------------------------------------------------------------
// Encoding

TEST(UnicodeStringEncode, EncodesEachLengthBoundaryAndReplacesNonScalarValues) {
  const struct Case {
    // May be a value no UTF-8 input can produce, such as a surrogate, which is why the test builds
    // its text from UTF-32 and not from bytes.
    char32_t codePoint;
    std::string utf8;
  } cases[] = {
      {0x41, "A"},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x1F600, "\xF0\x9F\x98\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
      {0xD800, "\xEF\xBF\xBD"},  // surrogates are not characters
      {0xDFFF, "\xEF\xBF\xBD"},
      {0x110000, "\xEF\xBF\xBD"},  // past the last code point
      {0xFFFFFFFF, "\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Hex(std::u32string(1, c.codePoint)));
    // The brackets on both sides reveal an encoder that writes too many or too few bytes for the
    // value between them.
    const QOBUnicodeString text(std::u32string{U'<', c.codePoint, U'>'});
    // Replacement is one for one: 0x110000 is written as U+FFFD but still counts as a single
    // character.
    EXPECT_EQ(text.GetLengthInChar(), 3);
    EXPECT_EQ(HexBytes(Utf8(text)), HexBytes("<" + c.utf8 + ">"));
  }
}

TEST(UnicodeStringEncode, PointerStaysValidAcrossRepeatedCallsOnUnchangedText) {
  const QOBUnicodeString text("Ícone.PNG");
  const char* first = text.ConvertToChar();
  const char* second = text.ConvertToChar();
  // The first pointer is read after the second call was made, so that call must not have released
  // or damaged the earlier buffer. The two pointers need not be equal.
  EXPECT_STREQ(first, "Ícone.PNG");
  EXPECT_STREQ(second, "Ícone.PNG");
}

// Every change must show in the next ConvertToChar, even after a call filled its cache.
TEST(UnicodeStringEncode, ReflectsEveryKindOfChange) {
  const struct Case {
    const char* label;
    // Receives a text whose UTF-8 has already been requested once. A new mutating method belongs
    // in this table, as forgetting to drop the cached bytes shows up nowhere else so directly.
    std::function<void(QOBUnicodeString&)> change;
    const char* expected;
  } cases[] = {
      {"+=", [](QOBUnicodeString& s) { s += QOBUnicodeString("😀"); }, "Ab€😀"},
      {"copy assignment",
       [](QOBUnicodeString& s) {
         // The source is destroyed when the lambda returns, before the result is read, so the
         // assignment must have taken its own copy.
         const QOBUnicodeString other("z");
         s = other;
       },
       "z"},
      {"copy assignment of empty text",
       [](QOBUnicodeString& s) {
         const QOBUnicodeString other;
         s = other;
       },
       ""},
      {"move assignment",
       [](QOBUnicodeString& s) {
         // Same lifetime as in the copy case: the moved characters must belong to the target once
         // this local is gone.
         QOBUnicodeString other("moved");
         s = std::move(other);
       },
       "moved"},
      {"BuildFromNum", [](QOBUnicodeString& s) { s.BuildFromNum(-7, "%d"); }, "-7"},
      {"failed BuildFromNum", [](QOBUnicodeString& s) { s.BuildFromNum(7, "%x"); }, ""},
      {"ToLower", [](QOBUnicodeString& s) { s.ToLower(); }, "ab€"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    QOBUnicodeString text("Ab€");
    // This call is needed, not just a check of the start value: it fills the cache, and without it
    // stale bytes could not be noticed below.
    EXPECT_STREQ(text.ConvertToChar(), "Ab€");
    c.change(text);
    EXPECT_STREQ(text.ConvertToChar(), c.expected);
  }
}

TEST(UnicodeStringEncode, EmbeddedZeroEndsTheTerminatedView) {
  const QOBUnicodeString text("a\0b", 3);
  // The length counts the zero and the 'b' behind it, while the C string view stops at the zero.
  // Code that needs the whole text cannot rely on the terminated pointer.
  EXPECT_EQ(text.GetLengthInChar(), 3);
  EXPECT_STREQ(text.ConvertToChar(), "a");
}

// ---------------------------------------------------------------------------------------------
// Comparison

TEST(UnicodeStringCompare, ComparesCodePointsAfterDecodingUtf8) {
  const struct Case {
    std::string text;
    // May be null, which compares like empty text: equal to "" and different from "a".
    const char* other;
    bool equal;
  } cases[] = {
      {"Ícone", "Ícone", true},
      {"Ícone", "Icone", false},
      {"Ícone", "ícone", false},         // no case folding
      {"\xC3\xA9", "e\xCC\x81", false},  // no normalisation: é versus e + combining acute
      {"abc", "ab", false},
      {"ab", "abc", false},
      {"", nullptr, true},
      {"a", nullptr, false},
      {"\xC0", "\xEF\xBF\xBD", true},  // both decode to one U+FFFD
      {"\xE2\x82", "\xF0\x9F\x98", true},
      {"\xE2\x82", "\xE2\x82\xAC", false},
  };
  for (const Case& c : cases) {
    // The null test is required because HexBytes takes a std::string, which must not be
    // constructed from a null pointer.
    SCOPED_TRACE(HexBytes(c.text) + " vs " + (c.other ? HexBytes(c.other) : "null"));
    const QOBUnicodeString text(c.text.c_str());
    // The comparison with raw UTF-8 and the one with a decoded text have to agree, and != has to
    // be the exact opposite in both forms. E2 82 and F0 9F 98 differ as bytes but are equal here,
    // as each decodes to one U+FFFD.
    EXPECT_EQ(text == c.other, c.equal);
    EXPECT_EQ(text != c.other, !c.equal);
    EXPECT_EQ(text == QOBUnicodeString(c.other), c.equal);
    EXPECT_EQ(text != QOBUnicodeString(c.other), !c.equal);
  }
}

// ---------------------------------------------------------------------------------------------
// SubString

TEST(UnicodeStringSubString, ClampsTheRangeToTheText) {
  const struct Case {
    const char* text;
    // A negative start moves to 0 without shortening the length: first -2 with length 3 gives
    // "abc", not "a". A start at or past the end gives empty text.
    int first;
    // A count, not an end position. Zero and negative values give empty text, and with INT_MAX for
    // both numbers the sum would overflow an int, so the range has to be clamped without adding
    // them first.
    int length;
    const char* expected;
  } cases[] = {
      {"abcdef", 0, 3, "abc"},
      {"abcdef", 2, 2, "cd"},
      {"abcdef", 0, 6, "abcdef"},
      {"abcdef", 4, 10, "ef"},  // cut at the end
      {"abcdef", 3, INT_MAX, "def"},
      {"abcdef", 5, 1, "f"},
      {"abcdef", 6, 1, ""},  // start at the end
      {"abcdef", 7, 1, ""},  // start past the end
      {"abcdef", INT_MAX, INT_MAX, ""},
      {"abcdef", -2, 3, "abc"},  // negative start counts as 0
      {"abcdef", INT_MIN, INT_MAX, "abcdef"},
      {"abcdef", 1, 0, ""},
      {"abcdef", 1, -1, ""},
      {"abcdef", -1, -1, ""},
      {"abcdef", 0, INT_MIN, ""},
      {"", 0, 1, ""},
      {"", -1, 5, ""},
      {"Ícone.PNG", 0, 5, "Ícone"},  // positions count code points, not bytes
      {"Ícone.PNG", 5, 4, ".PNG"},
      {"日本語.txt", 1, 2, "本語"},
      {"a😀b", 1, 1, "😀"},
      {"a😀b", 2, 5, "b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " first " + std::to_string(c.first) + " length " +
                 std::to_string(c.length));
    const QOBUnicodeString text(c.text);
    const QOBUnicodeString sub = text.SubString(c.first, c.length);
    EXPECT_STREQ(sub.ConvertToChar(), c.expected);
    // The string comparison above ends at the first zero; the count also notices extra characters
    // behind it.
    EXPECT_EQ(sub.GetLengthInChar(), QOBUnicodeString(c.expected).GetLengthInChar());
    EXPECT_STREQ(text.ConvertToChar(), c.text);  // the source is untouched
  }
}

// ---------------------------------------------------------------------------------------------
// SearchSubString

TEST(UnicodeStringSearch, FindsByModeAndStart) {
  // First occurrence that begins at or after the start. The dots of "a.b.mng" are at 1 and 3, so
  // start 2 gives 3. A negative start counts as 0.
  constexpr int kFirst = QOBUnicodeString::SearchFirst;
  // Last occurrence that begins at or before the start, so start 2 in "a.b.mng" gives 1. A start
  // beyond the text searches all of it, and a negative one finds nothing because no occurrence can
  // begin there.
  constexpr int kLastBefore = QOBUnicodeString::SearchLastBefore;
  // Last occurrence in the whole text, accepted if it begins at or after the start: start 1 in
  // "a.b.mng" gives 3, start 4 gives -1. With start 1 the dot of ".png" does not count as an
  // extension.
  constexpr int kLastFrom = QOBUnicodeString::SearchLastFromStart;
  const struct Case {
    const char* text;
    const char* needle;
    int start;
    // A plain int and not an enumerator, so the table can also pass values outside the three
    // modes; those must return -1.
    int mode;
    // Code-point position where the occurrence begins, or -1. Overlapping matches count: "aa"
    // occurs in "aaaa" at 0, 1 and 2, so the last one is 2.
    int expected;
  } cases[] = {
      // Extensions: the last dot at or after position 1.
      {"a.b.mng", ".", 1, kLastFrom, 3},
      {".png", ".", 1, kLastFrom, -1},  // the only dot is before the start
      {".png", ".", 0, kLastFrom, 0},
      {"png.", ".", 1, kLastFrom, 3},
      {"noext", ".", 1, kLastFrom, -1},
      {"", ".", 0, kLastFrom, -1},
      {"a.b.mng", ".", 3, kLastFrom, 3},  // an occurrence at the start counts
      {"a.b.mng", ".", 4, kLastFrom, -1},
      {"a.b.mng", ".", -5, kLastFrom, 3},
      {"a.b.mng", ".", 100, kLastFrom, -1},

      {"a.b.mng", ".", 0, kFirst, 1},
      {"a.b.mng", ".", 1, kFirst, 1},
      {"a.b.mng", ".", 2, kFirst, 3},
      {"a.b.mng", ".", 4, kFirst, -1},
      {"a.b.mng", ".", -5, kFirst, 1},
      {"a.b.mng", ".", 7, kFirst, -1},
      {"a.b.mng", ".", 100, kFirst, -1},
      {".png", ".", 0, kFirst, 0},
      {"png.", ".", 0, kFirst, 3},
      {"noext", ".", 0, kFirst, -1},
      {"", ".", 0, kFirst, -1},

      {"a.b.mng", ".", 6, kLastBefore, 3},
      {"a.b.mng", ".", 3, kLastBefore, 3},  // an occurrence at the start counts
      {"a.b.mng", ".", 2, kLastBefore, 1},
      {"a.b.mng", ".", 0, kLastBefore, -1},
      {"a.b.mng", ".", -5, kLastBefore, -1},
      {"a.b.mng", ".", 100, kLastBefore, 3},
      {".png", ".", 0, kLastBefore, 0},
      {"png.", ".", 2, kLastBefore, -1},
      {"png.", ".", 3, kLastBefore, 3},
      {"noext", ".", 4, kLastBefore, -1},
      {"", ".", 0, kLastBefore, -1},

      // Longer needles: the position is where the occurrence begins.
      {"abcabc", "bc", 3, kLastBefore, 1},
      {"abcabc", "bc", 4, kLastBefore, 4},  // begins at the start, ends past it
      {"abcabc", "bc", 2, kFirst, 4},
      {"aaaa", "aa", 0, kLastFrom, 2},  // overlapping occurrences
      {"aaaa", "aa", 1, kFirst, 1},
      {"aaaa", "aa", 3, kLastBefore, 2},
      {"ab", "abc", 0, kFirst, -1},  // needle longer than the text
      {"abc", "abc", 0, kLastFrom, 0},

      // Positions count code points.
      {"Ícone.PNG", ".", 0, kFirst, 5},
      {"Ícone.PNG", "PNG", 0, kLastFrom, 6},
      {"日本語.txt", ".", 0, kFirst, 3},
      {"😀.png", ".", 1, kLastFrom, 1},
      {"😀x😀", "😀", 1, kLastFrom, 2},
      {"😀x😀", "😀", 1, kLastBefore, 0},

      // Empty needle or unknown mode: nothing.
      {"abc", "", 0, kFirst, -1},
      {"abc", "", 0, kLastBefore, -1},
      {"abc", "", 0, kLastFrom, -1},
      {"", "", 0, kFirst, -1},
      {"a.b", ".", 0, 3, -1},
      {"a.b", ".", 0, -1, -1},
      {"a.b", ".", 0, INT_MAX, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\" find \"" + c.needle + "\" start " +
                 std::to_string(c.start) + " mode " + std::to_string(c.mode));
    EXPECT_EQ(QOBUnicodeString(c.text).SearchSubString(QOBUnicodeString(c.needle), c.start, c.mode),
              c.expected);
  }
}

// ---------------------------------------------------------------------------------------------
// BuildFromNum

TEST(UnicodeStringBuildFromNum, FormatsDecimalAndRejectsOtherFormats) {
  const struct Case {
    int value;
    // Just the exact text "%d" is accepted. Other conversions, widths, surrounding characters and
    // null fail, so the string is compared as a whole and does not act as a general printf format.
    const char* format;
    HRESULT result;
    const char* expected;
  } cases[] = {
      {0, "%d", S_OK, "0"},
      {-1, "%d", S_OK, "-1"},
      {42, "%d", S_OK, "42"},
      {INT_MAX, "%d", S_OK, "2147483647"},
      {INT_MIN, "%d", S_OK, "-2147483648"},
      {42, "%x", E_FAIL, ""},
      {42, "%i", E_FAIL, ""},
      {42, "%u", E_FAIL, ""},
      {42, "%s", E_FAIL, ""},
      {42, "%d%d", E_FAIL, ""},
      {42, "x%d", E_FAIL, ""},
      {42, "%d ", E_FAIL, ""},
      {42, "%5d", E_FAIL, ""},
      {42, "", E_FAIL, ""},
      {42, nullptr, E_FAIL, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.value) + " with " + (c.format ? c.format : "null"));
    // Starts with other text because a failed call must clear it: the caller gets E_FAIL and an
    // empty string, not the old contents.
    QOBUnicodeString text("previous text");
    EXPECT_EQ(text.BuildFromNum(c.value, c.format), c.result);
    EXPECT_STREQ(text.ConvertToChar(), c.expected);
    // strlen can stand in for the character count here, since the expected strings are plain
    // ASCII.
    EXPECT_EQ(text.GetLengthInChar(), static_cast<int>(std::strlen(c.expected)));
  }
}

// ---------------------------------------------------------------------------------------------
// Concatenation and assignment

TEST(UnicodeStringAppend, ConcatenatesCodePoints) {
  const struct Case {
    std::string left;
    std::string right;
    std::u32string expected;
  } cases[] = {
      {"Ícone", ".PNG", U"Ícone.PNG"},
      {"", "😀", U"\U0001F600"},
      {"日本", "", U"日本"},
      {"", "", U""},
      // Halves of one sequence stay two bad sequences: text is joined, not bytes.
      {"\xE2\x82", "\xAC", U"\uFFFD\uFFFD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(HexBytes(c.left) + " + " + HexBytes(c.right));
    QOBUnicodeString text(c.left.c_str());
    const QOBUnicodeString right(c.right.c_str());
    QOBUnicodeString& result = (text += right);
    // The operator returns the left operand itself, not a copy, so that appends can be chained.
    EXPECT_EQ(&result, &text);
    EXPECT_EQ(Hex(text.CodePoints()), Hex(c.expected));
    // The right operand must come out unchanged; it is compared with a fresh decoding of the same
    // bytes.
    EXPECT_EQ(Hex(right.CodePoints()), Hex(QOBUnicodeString(c.right.c_str()).CodePoints()));
  }
}

TEST(UnicodeStringAppend, AppendingItselfDoublesTheText) {
  QOBUnicodeString text("a😀");
  // Source and target are the same object, so growing the storage must not invalidate the
  // characters still being read, and the length to copy must be fixed beforehand: 2 code points
  // become 4, no more.
  text += text;
  EXPECT_STREQ(text.ConvertToChar(), "a😀a😀");
  EXPECT_EQ(text.GetLengthInChar(), 4);
}

TEST(UnicodeStringAssign, CopiesAreIndependent) {
  QOBUnicodeString original("Ícone");
  QOBUnicodeString copy(original);
  QOBUnicodeString assigned;
  assigned = original;
  // From here the two copies are changed in different ways, one by appending and one by
  // lower-casing. If storage or cached UTF-8 were shared, the change would show in the original or
  // in the other copy.
  copy += QOBUnicodeString(".png");
  assigned.ToLower();
  EXPECT_STREQ(original.ConvertToChar(), "Ícone");
  EXPECT_STREQ(copy.ConvertToChar(), "Ícone.png");
  EXPECT_STREQ(assigned.ConvertToChar(), "ícone");
}

TEST(UnicodeStringAssign, SelfAssignmentKeepsTheText) {
  QOBUnicodeString text("日本語😀");
  EXPECT_STREQ(text.ConvertToChar(), "日本語😀");  // fill the cache first
  QOBUnicodeString& alias = text;
  text = alias;
  EXPECT_STREQ(text.ConvertToChar(), "日本語😀");
  // Moving a text onto itself must keep it. A standard string promises no particular contents
  // after that, so the text class has to hold to this itself.
  text = std::move(alias);
  EXPECT_STREQ(text.ConvertToChar(), "日本語😀");
  EXPECT_EQ(text.GetLengthInChar(), 4);
}

TEST(UnicodeStringAssign, MovedTextArrivesWholeAndTheSourceStaysUsable) {
  QOBUnicodeString source("Ícone.PNG");
  // Fills the cache before the move, so that a move which takes the characters but leaves the old
  // bytes behind is caught by the comparison below.
  EXPECT_STREQ(source.ConvertToChar(), "Ícone.PNG");
  QOBUnicodeString constructed(std::move(source));
  EXPECT_STREQ(constructed.ConvertToChar(), "Ícone.PNG");
  // Whatever a moved-from text holds, its UTF-8 must describe that and not the old text.
  // NOLINTNEXTLINE(bugprone-use-after-move): the moved-from state is what is checked
  EXPECT_TRUE(QOBUnicodeString(source.ConvertToChar()) == source);

  QOBUnicodeString assigned("old");
  // Move assignment gets the same check as move construction: the target must drop "old", and the
  // source's cache was filled just above.
  assigned = std::move(constructed);
  EXPECT_STREQ(assigned.ConvertToChar(), "Ícone.PNG");
  // NOLINTNEXTLINE(bugprone-use-after-move): the moved-from state is what is checked
  EXPECT_TRUE(QOBUnicodeString(constructed.ConvertToChar()) == constructed);

  source = QOBUnicodeString("again");  // a moved-from text accepts a new value
  EXPECT_STREQ(source.ConvertToChar(), "again");
  constructed += QOBUnicodeString("x");
  // What remains in a moved-from text is left open, so the test asks that the appended "x" can be
  // found and not where it is.
  EXPECT_TRUE(constructed.SearchSubString(QOBUnicodeString("x"), 0, 0) >= 0);
}

// ---------------------------------------------------------------------------------------------
// ToLower

TEST(UnicodeStringToLower, AppliesFullUnicodeLowerCaseMapping) {
  const struct Case {
    const char* label;
    std::u32string text;
    // Lower-casing cannot go one code point at a time: the sigma ending a word becomes ς, while
    // the one starting the next word becomes σ. The size may change as well, as "İx" goes from 2
    // code points to 3.
    std::u32string expected;
  } cases[] = {
      {"ascii", U"ICON.PNG", U"icon.png"},
      {"accented", U"ÍCONE.PNG", U"ícone.png"},
      {"already lower", U"ícone.png", U"ícone.png"},
      {"capital I with dot lengthens", U"İx", U"i\u0307x"},
      {"word-final sigma", U"ΟΔΟΣ ΣΑ", U"οδος σα"},
      {"Cyrillic", U"ФАЙЛ", U"файл"},
      {"outside the BMP", U"\U00010400\U00010401", U"\U00010428\U00010429"},
      {"sharp s", U"\u1E9E", U"\u00DF"},
      {"Kelvin sign", U"\u212A", U"k"},
      {"no case", U"日本語 😀 123", U"日本語 😀 123"},
      {"replacement character", U"A\uFFFDB", U"a\uFFFDb"},
      {"empty", U"", U""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    QOBUnicodeString text(c.text);
    QOBUnicodeString& result = text.ToLower();
    EXPECT_EQ(&result, &text);
    EXPECT_EQ(Hex(text.CodePoints()), Hex(c.expected));
    EXPECT_EQ(text.GetLengthInChar(), static_cast<int>(c.expected.size()));
  }
}

TEST(UnicodeStringToLower, LowersLongText) {
  std::string upper;
  std::string lower;
  for (int i = 0; i < 5000; ++i) {
    // Four code points per round, the last of which lowers to two: 'i' followed by U+0307, whose
    // UTF-8 is CC 87. The result is therefore longer than its source, 25000 code points against
    // 20000, and a buffer sized from the input would be too short.
    upper += "ÍA😀İ";
    lower += "ía😀i\xCC\x87";
  }
  QOBUnicodeString text(upper.c_str());
  text.ToLower();
  EXPECT_EQ(text.GetLengthInChar(), 5 * 5000);
  EXPECT_TRUE(text == lower.c_str());
}

// ---------------------------------------------------------------------------------------------
// 8-bit text

TEST(StringBytes, ComparesBytesAndTreatsNullAsEmpty) {
  // Unlike QOBUnicodeString, this class compares without decoding: C0 and EF BF BD are different
  // here, though as Unicode text both are one U+FFFD.
  const struct Case {
    const char* text;
    const char* other;
    bool equal;
  } cases[] = {
      {"Name", "Name", true}, {"Name", "name", false}, {"Name", "Nam", false},
      {"", nullptr, true},    {nullptr, "", true},     {nullptr, nullptr, true},
      {"x", nullptr, false},  {"é", "é", true},        {"\xC0", "\xEF\xBF\xBD", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text ? c.text : "null") + " vs " + (c.other ? c.other : "null"));
    const QOBString text(c.text);
    EXPECT_EQ(text == c.other, c.equal);
    EXPECT_EQ(text != c.other, !c.equal);
    EXPECT_EQ(text == QOBString(c.other), c.equal);
    // Counts bytes, so "é" has length 2. The null test guards strlen, which must not be given a
    // null pointer.
    EXPECT_EQ(text.GetLengthInByte(), static_cast<int>(c.text ? std::strlen(c.text) : 0));
    EXPECT_STREQ(text.ConvertToChar(), c.text ? c.text : "");
  }
}

}  // namespace
