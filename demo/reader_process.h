// Reading a model in a child process, bounded in time and memory: a file that makes a reader
// crash, loop or allocate without end costs the caller an error message, nothing else.
#pragma once

#include <platform/model/QOBModel.h>

#include <cstdint>
#include <functional>
#include <string>

namespace hxdemo {

/// The most address space a model reader's child may take: 4 GiB, room for a few million
/// triangles read from a CAD file with its thread pool's stacks and arenas, and still well
/// under this machine class's memory. Not applied in sanitizer builds, whose shadow memory
/// alone takes terabytes of address space.
inline constexpr std::uint64_t kModelReaderMemoryLimitBytes = std::uint64_t{4} << 30;

/// How long and how much memory a child reader may take.
struct ReaderLimits {
  int timeoutMs = 120000;  ///< no answer within this: the child is killed; at least 1
  /// RLIMIT_AS of the child, bytes; 0 for none. A limit below what the process already maps
  /// makes every allocation of the child fail (an out-of-memory answer).
  std::uint64_t memoryBytes = kModelReaderMemoryLimitBytes;
};

/// 1 in a build with AddressSanitizer, MemorySanitizer or ThreadSanitizer, else 0. Their shadow
/// memory needs far more address space than any limit worth setting, so such builds apply no
/// address-space limit to the reader.
#if defined(__SANITIZE_ADDRESS__)
#define HXDEMO_SANITIZED_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer) || \
    __has_feature(thread_sanitizer)
#define HXDEMO_SANITIZED_BUILD 1
#endif
#endif
#ifndef HXDEMO_SANITIZED_BUILD
#define HXDEMO_SANITIZED_BUILD 0
#endif

/// False in sanitizer builds, where ReaderLimits::memoryBytes is not applied.
bool ReaderMemoryLimitApplies();

/// What runs in the child: fills `mesh`, or returns false with a one-line `error` naming the
/// file. It may throw std::bad_alloc: that is the out-of-memory answer.
using MeshReadJob = std::function<bool(QOBModelMesh& mesh, std::string& error)>;

/// Runs `job` in a forked child under `limits` and hands its mesh back through a pipe. True with
/// `mesh` filled when the job succeeded; false with a one-line `error` naming `source`: the
/// job's own error, or that the reader gave no answer in time, ran out of memory (limit N GiB),
/// failed on the file (a crash), or could not be started. `mesh` changes only on success. The
/// child's standard output is discarded (readers print progress there); it ends with _Exit, so
/// threads a reader started never delay it.
bool ReadInChildProcess(const std::string& source, const MeshReadJob& job,
                        const ReaderLimits& limits, QOBModelMesh& mesh, std::string& error);

}  // namespace hxdemo
