// Result codes, class identifiers and class kinds shared by every platform service.
#pragma once

#include <cstdint>

/// Signed 32-bit result code of every operation that reports success.
using HRESULT = std::int32_t;

inline constexpr HRESULT S_OK = 0;                                    ///< success
inline constexpr HRESULT S_FALSE = 1;                                 ///< success, nothing changed
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);  ///< failure

/// 128-bit class identifier; the platform derives it from the class name, so it is stable per name.
struct GUID {
  std::uint32_t Data1;    ///< first 32 bits
  std::uint16_t Data2;    ///< next 16 bits
  std::uint16_t Data3;    ///< next 16 bits
  std::uint8_t Data4[8];  ///< last 64 bits, byte by byte
};

/// True when all 128 bits are equal.
inline bool operator==(const GUID& a, const GUID& b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i)
    if (a.Data4[i] != b.Data4[i]) return false;
  return true;
}

/// What kind of class a meta object describes. Classes with instances register as implementations.
enum ENUMTypeOfClass : std::int32_t {
  TypeOfClassInterface = 0,
  TypeOfClassImplementation = 1,
  TypeOfClassExtension = 2,
};
