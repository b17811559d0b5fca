// What the memory checkers see of the platform's own allocators (private).
//
// The object pools and the registration slabs hand out pieces of larger blocks, which
// AddressSanitizer and Valgrind's memcheck would otherwise take for one live allocation each.
// These hooks tell them which pieces are handed out: under ASan a piece that is not handed out
// is poisoned, so a use after free, a double free or an overflow into the next piece is
// reported where it happens; under memcheck a pooled object is a heap block of its own, so
// its use after free and its leak are reported as for malloc. Outside both tools the ASan
// hooks compile to nothing and memcheck's to a few instructions that do nothing.
#pragma once

#include <cstddef>

// GCC defines __SANITIZE_ADDRESS__ with -fsanitize=address; clang 14 only answers
// __has_feature(address_sanitizer).
#if defined(__SANITIZE_ADDRESS__)
#define QOB_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QOB_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef QOB_ADDRESS_SANITIZER
#define QOB_ADDRESS_SANITIZER 0
#endif

#if QOB_ADDRESS_SANITIZER
#include <sanitizer/asan_interface.h>
#endif
#include <valgrind/memcheck.h>
#include <valgrind/valgrind.h>

namespace qob_internal {

/// [memory, memory + size) is handed out as one object: addressable, its content undefined.
inline void MemoryHandedOut(void* memory, std::size_t size) noexcept {
#if QOB_ADDRESS_SANITIZER
  ASAN_UNPOISON_MEMORY_REGION(memory, size);
#endif
  VALGRIND_MALLOCLIKE_BLOCK(memory, size, 0, 0);
}

/// The object at `memory`, handed out by MemoryHandedOut, is given back; its `room` bytes
/// (its size or more) may no longer be touched but by the allocator's bookkeeping.
inline void MemoryGivenBack(void* memory, std::size_t room) noexcept {
#if QOB_ADDRESS_SANITIZER
  ASAN_POISON_MEMORY_REGION(memory, room);
#else
  static_cast<void>(room);
#endif
  VALGRIND_FREELIKE_BLOCK(memory, 0);
}

/// [memory, memory + size) is room that no object uses: nothing may touch it.
inline void MemoryUnused(void* memory, std::size_t size) noexcept {
#if QOB_ADDRESS_SANITIZER
  ASAN_POISON_MEMORY_REGION(memory, size);
#endif
  VALGRIND_MAKE_MEM_NOACCESS(memory, size);
}

/// Opens [memory, memory + size) of unused room to the allocator itself, which reads what it
/// wrote there (a free list's link); MemoryUnused closes it again.
inline void MemoryForBookkeeping(void* memory, std::size_t size) noexcept {
#if QOB_ADDRESS_SANITIZER
  ASAN_UNPOISON_MEMORY_REGION(memory, size);
#endif
  VALGRIND_MAKE_MEM_DEFINED(memory, size);
}

}  // namespace qob_internal
