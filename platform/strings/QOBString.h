// 8-bit text (UTF-8 bytes), used for command-tree names and class names.
#pragma once

#include <platform/QOBPlatformExport.h>

#include <string>

/// 8-bit text, compared byte by byte; names of command-tree nodes and classes.
class QOB_PLATFORM_EXPORT QOBString {
 public:
  /// Empty text.
  QOBString() = default;
  /// Copies the bytes of `text` up to its terminating zero; null gives empty text.
  QOBString(const char* text);  // NOLINT(google-explicit-constructor): built from literals
  /// Copies the bytes of `text`, zero bytes included.
  explicit QOBString(const std::string& text) : _bytes(text) {}

  /// The bytes, zero-terminated; valid until this text changes.
  const char* ConvertToChar() const { return _bytes.c_str(); }
  /// Number of bytes, without a terminating zero.
  int GetLengthInByte() const { return static_cast<int>(_bytes.size()); }
  /// True when there are no bytes.
  bool IsEmpty() const { return _bytes.empty(); }

  ///@{
  /// Byte-wise comparison of two texts.
  friend bool operator==(const QOBString& a, const QOBString& b) { return a._bytes == b._bytes; }
  friend bool operator!=(const QOBString& a, const QOBString& b) { return a._bytes != b._bytes; }
  ///@}
  ///@{
  /// Byte-wise comparison with zero-terminated text; null compares as empty text.
  bool operator==(const char* text) const;
  bool operator!=(const char* text) const { return !(*this == text); }
  ///@}

 private:
  std::string _bytes;
};
