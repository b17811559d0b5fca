// Pools of the larger objects. A pool serves one size class (a multiple of 64 bytes) from
// blocks of 16 KiB, aligned to their size so that an object finds its block by masking its
// address. A block's first line is its header; its slots follow, handed out from the lowest
// address up, so that objects made one after the other stay one stream in memory (the
// hardware prefetcher follows it when a host walks its widgets in order). A freed slot goes on
// its block's free list and is taken again first. A block that empties is kept, up to a bound,
// for the next block any pool needs, the last emptied first, so that objects made right after
// others were destroyed land on lines those left in the cache.
//
// The memory checkers see each object as an allocation of its own (QOBMemoryCheck_p.h): a
// block's slots are poisoned (ASan) and inaccessible (memcheck) until handed out, and again
// once freed, the free list's link included, which the pool opens only to read it.
#include <platform/object/QOBMemoryCheck_p.h>
#include <platform/object/QOBObjectPools_p.h>
#include <platform/object/QOBOpenList_p.h>

#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

constexpr std::size_t kLine = 64;
constexpr std::size_t kBlockBytes = qob_internal::kPoolBlockBytes;
constexpr std::size_t kClasses = qob_internal::kPooledTo / kLine + 1;  // index: lines per object

struct Block {
  void* free = nullptr;       // freed slots, chained through their first word
  std::size_t bumped = 0;     // slots handed out from the end of the used part, in order
  std::size_t used = 0;       // slots in use
  std::size_t lines = 0;      // the size class: lines per slot
  Block* prevOpen = nullptr;  // the pool's blocks with a free slot (QOBOpenList)
  Block* nextOpen = nullptr;
  bool open = false;

  char* Slots() { return reinterpret_cast<char*>(this) + kLine; }
  std::size_t Capacity() const { return (kBlockBytes - kLine) / (lines * kLine); }
  bool Full() const { return free == nullptr && bumped == Capacity(); }
  static Block* Of(void* memory) {
    return reinterpret_cast<Block*>(reinterpret_cast<std::uintptr_t>(memory) &
                                    ~(std::uintptr_t{kBlockBytes} - 1));
  }
};
static_assert(sizeof(Block) <= kLine, "a block's header fits its first line");

struct Pool {
  QOBOpenList<Block> open;  // blocks with an object and a free slot, the newest first
};

// Emptied blocks of every size class, the last emptied first: its lines are the likeliest to be
// in the cache still, so the next block any pool needs is taken from the front. Past
// kKeptPoolBlocks the coldest, at the back, goes back to the system.
Pool g_pools[kClasses];
QOBKeptList<Block> g_kept;
std::size_t g_objects = 0;

std::size_t ClassOf(std::size_t size) { return (size + kLine - 1) / kLine; }

}  // namespace

namespace qob_internal {

bool IsPooledSize(std::size_t size) noexcept { return size >= kPooledFrom && size <= kPooledTo; }

void* AllocatePooled(std::size_t size) noexcept {
  const std::size_t lines = ClassOf(size);
  Pool& pool = g_pools[lines];
  Block* b = pool.open.first;
  if (b == nullptr) {
    if (g_kept.first != nullptr) {
      // Its slots are all unused (given back or never handed out): any size class may take it.
      b = g_kept.Take(g_kept.first);
    } else {
      void* memory = nullptr;
      if (posix_memalign(&memory, kBlockBytes, kBlockBytes) != 0) return nullptr;
      b = new (memory) Block;
      MemoryUnused(b->Slots(), kBlockBytes - kLine);
    }
    b->lines = lines;
    pool.open.Push(b);
  }
  void* slot = b->free;
  if (slot != nullptr) {
    MemoryForBookkeeping(slot, sizeof(void*));
    b->free = *static_cast<void**>(slot);
  } else {
    slot = b->Slots() + b->bumped * lines * kLine;
    ++b->bumped;
  }
  ++b->used;
  if (b->Full()) pool.open.Remove(b);
  ++g_objects;
  MemoryHandedOut(slot, size);
  return slot;
}

void FreePooled(void* memory) noexcept {
  Block* b = Block::Of(memory);
  Pool& pool = g_pools[b->lines];
  // Written while the object is still handed out: freeing it twice stops here under ASan.
  *static_cast<void**>(memory) = b->free;
  MemoryGivenBack(memory, b->lines * kLine);
  b->free = memory;
  --g_objects;
  if (--b->used != 0) {
    if (!b->open) pool.open.Push(b);
    return;
  }
  // Emptied: kept for the next block any pool needs, whose objects are handed out in order.
  if (b->open) pool.open.Remove(b);
  b->free = nullptr;
  b->bumped = 0;
  g_kept.PushFront(b);
  if (g_kept.count <= qob_internal::kKeptPoolBlocks) return;
  Block* cold = g_kept.Take(g_kept.last);
  cold->~Block();
  std::free(cold);
}

std::size_t PooledObjectCount() noexcept { return g_objects; }

}  // namespace qob_internal
