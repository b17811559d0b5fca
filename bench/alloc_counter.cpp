// Replaced allocator entry points: each forwards to the C library's own allocator and counts.
#include "alloc_counter.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

// glibc's own allocator entry points, under the names glibc gives them.
// NOLINTBEGIN(bugprone-reserved-identifier)
extern "C" {
// Each replaced allocation function gets its memory from glibc and hands it to Counted, which adds
// to the two running totals and, while tracking is on, enters the block in a fixed hash table.
// free and realloc take the old block out of that table before glibc gets the pointer, because the
// same address may be handed out again afterwards. operator new and delete sit on malloc and free,
// so a C++ allocation is counted once. Table and counters are static storage, as bookkeeping that
// allocated would call itself.
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* memory, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* memory);
}
// NOLINTEND(bugprone-reserved-identifier)

namespace {

std::uint64_t g_count = 0;
std::uint64_t g_bytes = 0;
bool g_tracking = false;
int g_tag = 0;

// Open addressing, pointer -> (size, tag); a removed slot keeps a tombstone.
constexpr std::size_t kSlots = std::size_t{1} << 20;
struct Slot {
  const void* pointer;  // null: empty; kTombstone: removed
  std::size_t size;
  int tag;
};
// Zero-initialised, so all slots are empty before any constructor runs and allocations made during
// startup find a usable table.
Slot g_table[kSlots];
bool g_overflow = false;
// Slots that are not empty, tombstones included, so Forget does not lower it. Zero means that
// nothing was tracked since the last clear.
std::size_t g_used = 0;
// Address 1 cannot be a real block, since malloc's results are aligned.
const void* const kTombstone = reinterpret_cast<const void*>(std::uintptr_t{1});

std::size_t SlotOf(const void* pointer) {
  auto h = reinterpret_cast<std::uintptr_t>(pointer);
  h ^= h >> 17;
  h *= 0x9e3779b97f4a7c15ull;
  // Shifting a 64-bit product by 44 leaves its top 20 bits, which matches the 2^20 slots; a change
  // of kSlots needs another shift.
  return static_cast<std::size_t>(h >> 44) & (kSlots - 1);
}

void Remember(const void* pointer, std::size_t size) {
  // Adding stops above three quarters, at 786433 used slots. The empty slots that remain are what
  // ends the probe loops here and in Forget.
  if (g_used * 4 > kSlots * 3) {
    g_overflow = true;
    return;
  }
  for (std::size_t i = SlotOf(pointer);; i = (i + 1) & (kSlots - 1)) {
    if (g_table[i].pointer == nullptr || g_table[i].pointer == kTombstone) {
      // A reused tombstone is already in the count.
      if (g_table[i].pointer == nullptr) ++g_used;
      g_table[i] = Slot{pointer, size, g_tag};
      return;
    }
  }
}

void Forget(const void* pointer) {
  if (g_used == 0) return;
  for (std::size_t i = SlotOf(pointer);; i = (i + 1) & (kSlots - 1)) {
    // An empty slot ends the probe: the block was never entered, for example because it predates
    // tracking.
    if (g_table[i].pointer == nullptr) return;
    if (g_table[i].pointer == pointer) {
      // Emptying the slot would hide later entries. If A sits in slot 5 and B, which also hashes
      // to 5, in slot 6, a null in 5 would end the search for B too early.
      g_table[i].pointer = kTombstone;
      return;
    }
  }
}

void* Counted(void* memory, std::size_t size) {
  if (memory == nullptr) return nullptr;
  ++g_count;
  g_bytes += size;
  if (g_tracking) Remember(memory, size);
  return memory;
}

void Release(void* memory) {
  if (memory == nullptr) return;
  // Depends on the table and not on g_tracking, so blocks freed after StopTracking still leave it.
  if (g_used != 0) Forget(memory);
  __libc_free(memory);
}

}  // namespace

namespace bench_alloc {
std::uint64_t Count() { return g_count; }
std::uint64_t Bytes() { return g_bytes; }
void StartTracking() { g_tracking = true; }
void StopTracking() { g_tracking = false; }
void SetTag(int tag) { g_tag = tag; }
bool ForEachLiveBlock(void (*visit)(const Block& block, void* context), void* context) {
  // The visitor may allocate, and a tracked allocation would write into the table during the walk.
  g_tracking = false;
  for (const Slot& s : g_table) {
    if (s.pointer != nullptr && s.pointer != kTombstone)
      visit(Block{s.pointer, s.size, s.tag}, context);
  }
  return !g_overflow;
}
void ClearTracking() {
  g_tracking = false;
  std::memset(static_cast<void*>(g_table), 0, sizeof g_table);
  g_used = 0;
  g_overflow = false;
}
}  // namespace bench_alloc

// Exported: the program is built with hidden visibility, and these must replace the C library's
// in every shared library.
#define HXNMRL_REPLACED __attribute__((visibility("default")))

extern "C" {

HXNMRL_REPLACED void* malloc(std::size_t size) noexcept {
  return Counted(__libc_malloc(size), size);
}

HXNMRL_REPLACED void* calloc(std::size_t count, std::size_t size) noexcept {
  // If the product overflows, calloc returns null and Counted ignores the size.
  return Counted(__libc_calloc(count, size), count * size);
}

HXNMRL_REPLACED void* realloc(void* memory, std::size_t size) noexcept {
  if (memory == nullptr) return malloc(size);
  if (g_used != 0) Forget(memory);
  // Counts as a new allocation of the full size: growing 100 bytes to 200 adds 200.
  return Counted(__libc_realloc(memory, size), size);
}

HXNMRL_REPLACED void free(void* memory) noexcept { Release(memory); }

HXNMRL_REPLACED void* memalign(std::size_t alignment, std::size_t size) noexcept {
  return Counted(__libc_memalign(alignment, size), size);
}

HXNMRL_REPLACED void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept {
  return Counted(__libc_memalign(alignment, size), size);
}

HXNMRL_REPLACED int posix_memalign(void** out, std::size_t alignment, std::size_t size) noexcept {
  // A power of two shares no bit with its predecessor: 16 & 15 is 0, while 24 & 23 is 16 and is
  // refused.
  if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
  void* memory = Counted(__libc_memalign(alignment, size), size);
  if (memory == nullptr) return ENOMEM;
  *out = memory;
  return 0;
}

}  // extern "C"

// The global operator new and delete, on the counted malloc and free.
void* operator new(std::size_t size) {
  // operator new must return a non-null pointer even for size 0, so such a request is made, and
  // counted, as 1 byte.
  if (void* memory = malloc(size != 0 ? size : 1)) return memory;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  if (void* memory = malloc(size != 0 ? size : 1)) return memory;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return malloc(size != 0 ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return malloc(size != 0 ? size : 1);
}
void operator delete(void* memory) noexcept { free(memory); }
void operator delete[](void* memory) noexcept { free(memory); }
void operator delete(void* memory, std::size_t) noexcept { free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { free(memory); }
