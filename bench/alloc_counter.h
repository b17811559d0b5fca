// Allocation counting for the benchmarks: the benchmark binary replaces malloc and its
// relatives (and the global operator new/delete on top of them), so every heap allocation of
// the process, the platform's and the library's included, passes through one counter.
//
// The benchmarks run on one thread; the counters are plain integers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace bench_alloc {

/// Allocations (malloc, calloc, realloc to a new block, aligned forms) since the process
/// started.
std::uint64_t Count();
/// Bytes requested by those allocations.
std::uint64_t Bytes();

/// While tracking, every block allocated is remembered with its requested size and the current
/// tag until it is freed; blocks allocated before tracking started are not.
void StartTracking();
void StopTracking();
/// Tag given to the blocks allocated from now on while tracking.
void SetTag(int tag);

/// Blocks allocated while tracking and not freed since, with their requested size and tag;
/// reading stops tracking first.
struct Block {
  const void* pointer;
  std::size_t size;
  int tag;
};
/// Calls `visit` for each live tracked block. Returns false when the table overflowed (the
/// figures are then incomplete).
bool ForEachLiveBlock(void (*visit)(const Block& block, void* context), void* context);
/// Forgets every tracked block.
void ClearTracking();

}  // namespace bench_alloc
