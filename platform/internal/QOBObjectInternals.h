// White-box access to an object's reference count, for the platform's own tests (private).
#pragma once

#include <platform/object/QOBBaseUnknown.h>

#include <cstdint>

struct QOBObjectInternals {
  static std::uint32_t ReferenceCount(const QOBBaseUnknown& object) { return object._refCount; }
  static void SetReferenceCount(QOBBaseUnknown& object, std::uint32_t count) {
    object._refCount = count;
  }
};
