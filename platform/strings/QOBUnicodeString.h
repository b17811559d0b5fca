// Unicode text for labels, tooltips and file paths.
//
// Positions and lengths count Unicode code points ("characters") throughout, from 0.
// 8-bit input is read as UTF-8; invalid sequences become U+FFFD, never an error.
#pragma once

#include <platform/QOBPlatformExport.h>
#include <platform/object/QOBTypes.h>

#include <memory>
#include <string>

/// Unicode text, held as code points; built from UTF-8 literals where a QOBUnicodeString is
/// asked for.
class QOB_PLATFORM_EXPORT QOBUnicodeString {
 public:
  /// Empty text.
  QOBUnicodeString() = default;
  /// Decodes UTF-8 up to the terminating zero; null gives empty text.
  QOBUnicodeString(const char* utf8);  // NOLINT(google-explicit-constructor): built from literals
  /// Decodes exactly `length` bytes of UTF-8 (zero bytes included); null or negative: empty.
  QOBUnicodeString(const char* utf8, int length);
  /// Takes the code points as given; surrogates and values above U+10FFFF become U+FFFD.
  explicit QOBUnicodeString(std::u32string codePoints);

  ///@{
  /// Copies and moves carry the text; a moved-from text is empty.
  QOBUnicodeString(const QOBUnicodeString& other);
  QOBUnicodeString& operator=(const QOBUnicodeString& other);
  QOBUnicodeString(QOBUnicodeString&& other) noexcept : _rep(std::move(other._rep)) {}
  QOBUnicodeString& operator=(QOBUnicodeString&& other) noexcept;
  ///@}
  ~QOBUnicodeString() = default;

  /// Replaces the text with `value` formatted by `format`. Only "%d" is supported (any signed
  /// 32-bit value); another or a null format leaves the text empty and returns E_FAIL.
  HRESULT BuildFromNum(int value, const char* format);

  /// Appends `other`'s characters; returns *this.
  QOBUnicodeString& operator+=(const QOBUnicodeString& other);

  /// The text as UTF-8, zero-terminated; valid until this text changes or is destroyed. A U+0000
  /// in the text ends the zero-terminated view early. Fills a cache: not for concurrent callers.
  const char* ConvertToChar() const;

  ///@{
  /// Equal when the code points are, one by one.
  friend bool operator==(const QOBUnicodeString& a, const QOBUnicodeString& b) {
    return a.CodePoints() == b.CodePoints();
  }
  friend bool operator!=(const QOBUnicodeString& a, const QOBUnicodeString& b) { return !(a == b); }
  ///@}
  ///@{
  /// Compares with UTF-8 text (decoded as the constructor does); null compares as empty.
  bool operator==(const char* utf8) const;
  bool operator!=(const char* utf8) const { return !(*this == utf8); }
  ///@}

  /// Number of characters (code points).
  int GetLengthInChar() const { return static_cast<int>(CodePoints().size()); }
  /// True when there are no characters.
  bool IsEmpty() const { return _rep == nullptr; }

  /// The `length` characters from `first`. A negative `first` counts as 0; the range is cut
  /// at the end of the text; a negative length or a start past the end gives empty text.
  QOBUnicodeString SubString(int first, int length) const;

  /// Search modes of SearchSubString.
  enum SearchMode : int {
    SearchFirst = 0,         ///< first occurrence at or after the start position
    SearchLastBefore = 1,    ///< last occurrence that begins at or before the start position
    SearchLastFromStart = 2  ///< last occurrence that begins at or after the start position
  };
  /// Position of `text` in this text under `mode`, or -1 when there is none, when `text` is
  /// empty, or for an unknown mode. A negative start counts as 0; a start past the end finds
  /// nothing in modes 0 and 2 and searches the whole text in mode 1.
  int SearchSubString(const QOBUnicodeString& text, int start, int mode) const;

  /// Lower-cases in place with Unicode's full case mapping (root locale); returns *this.
  QOBUnicodeString& ToLower();

  /// The characters as code points; valid until this text changes.
  const std::u32string& CodePoints() const { return _rep != nullptr ? _rep->text : Empty(); }

 private:
  // The text lives on the heap, and only when there is some: most texts a control holds (the
  // textures of its looks, its tooltip, its restore records) are empty, and an empty text is one
  // null pointer.
  struct Rep {
    std::u32string text;           // never empty
    std::unique_ptr<char[]> utf8;  // null, or the exact UTF-8 of `text` (ConvertToChar's cache)
  };
  static const std::u32string& Empty();
  /// Takes `text` (scalar values only) as the whole text, and drops the cache.
  void Set(std::u32string text);
  std::unique_ptr<Rep> _rep;  // null exactly when the text is empty
};
