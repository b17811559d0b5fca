// Storage of the larger platform objects: pools by size, on cache lines (private).
#pragma once

#include <cstddef>

namespace qob_internal {

/// Objects of kPooledFrom to kPooledTo bytes live in pools, one per multiple of a cache line:
/// each object starts on a line, and the objects of one size follow each other in the order
/// they were made. Smaller and larger objects are left to malloc.
inline constexpr std::size_t kPooledFrom = 128;
inline constexpr std::size_t kPooledTo = 1024;
/// Bytes of one pool block, which is aligned to its size.
inline constexpr std::size_t kPoolBlockBytes = std::size_t{16} * 1024;
/// Emptied blocks kept for the pools' next objects, of any size, the last emptied taken first
/// (16 MiB): within what a last-level cache holds, so that objects made right after others
/// were destroyed land on lines still in the cache; beyond it a kept block would come back cold.
inline constexpr std::size_t kKeptPoolBlocks = 1024;

/// True when objects of `size` bytes come from the pools, in every build. AddressSanitizer and
/// memcheck see each pooled object as an allocation of its own (QOBMemoryCheck_p.h): a use
/// after delete, a second delete and, under memcheck, a leak are reported. A slot freed last is
/// taken first, so a use after its slot was taken again goes unseen.
bool IsPooledSize(std::size_t size) noexcept;
/// Room for one object of `size` bytes (IsPooledSize), or null when no memory can be had.
void* AllocatePooled(std::size_t size) noexcept;
/// Gives back `memory`, which AllocatePooled returned; its block knows its size. A block that
/// empties is kept for the next objects of any size; past kKeptPoolBlocks kept, the one emptied
/// longest ago goes back to the system.
void FreePooled(void* memory) noexcept;
/// Objects held by the pools, for memory checks.
std::size_t PooledObjectCount() noexcept;

}  // namespace qob_internal
