// Reading a model in a child process, bounded in time and memory: a file that makes a reader
// crash, loop or allocate without end costs the caller an error message, nothing else.
#pragma once

#include <platform/model/QOBModel.h>

#include <cstdint>
#include <functional>
#include <string>

namespace hxdemo {

/// The most address space a model reader's child may take by default: 4 GiB, room for a few
/// million triangles read from a CAD file with its thread pool's stacks and arenas, and still
/// well under this machine class's memory. Not applied in sanitizer builds, whose shadow memory
/// alone takes terabytes of address space.
inline constexpr std::uint64_t kModelReaderMemoryLimitBytes = std::uint64_t{4} << 30;
/// How long a model reader may take by default before its file is refused, seconds of the clock.
inline constexpr int kModelReaderWallSeconds = 120;
/// The CPU time a model reader may take by default, seconds over all its threads: room for a
/// parallel tessellation of several cores for the whole wall time. It holds even when the
/// program that started the reader is gone and nobody watches the clock any more.
inline constexpr int kModelReaderCpuSeconds = 600;

/// How long and how much memory a child reader may take.
struct ReaderLimits {
  /// No answer within this: the child is killed. Milliseconds; values below 1 count as 1.
  int wallMs = kModelReaderWallSeconds * 1000;
  /// RLIMIT_CPU of the child, seconds over all its threads; 0 for none.
  int cpuSeconds = kModelReaderCpuSeconds;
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

/// The command-line options that set ReaderLimits, one per line with its default, for a
/// program's usage text.
extern const char* const kReaderOptionsUsage;

/// True for `--reader-memory`, `--reader-seconds` and `--reader-cpu-seconds`.
bool IsReaderOption(const std::string& option);

/// Sets the limit `option` names (IsReaderOption) from `value`: `--reader-memory MIB` (16 to
/// 16777216 MiB), `--reader-seconds S` (the wall clock, 1 to 86400) or `--reader-cpu-seconds S`
/// (1 to 86400). False, with `error` naming the option, its range and the value found, for a
/// value that is not a whole number in range; `limits` is unchanged then.
bool ParseReaderOption(const std::string& option, const std::string& value, ReaderLimits& limits,
                       std::string& error);

/// False in sanitizer builds, where ReaderLimits::memoryBytes is not applied.
bool ReaderMemoryLimitApplies();

/// What runs in the child: fills `mesh`, or returns false with a one-line `error` naming the
/// file. It may throw std::bad_alloc: that is the out-of-memory answer.
using MeshReadJob = std::function<bool(QOBModelMesh& mesh, std::string& error)>;

/// Runs `job` in a forked child under `limits` and hands its mesh back through a pipe. True with
/// `mesh` filled when the job succeeded; false with a one-line `error` that names `source` and
/// tells the outcomes apart: the job's own error (the file refused), the file needing more
/// memory than the limit (which is named), the reader crashing (with the signal's name, as
/// "the reader crashed (SIGSEGV)"), the CPU time or the wall time running out (with the
/// limit), a reader that could not be started or whose answer was incomplete. `mesh` changes
/// only on success, and the parent allocates no more than the answer it accepts: the answer's
/// counts are checked against the child's memory limit before anything is allocated. The
/// child's standard output is discarded (readers print progress there), it writes no core
/// file, and it ends with _Exit, so threads a reader started never delay it.
bool ReadInChildProcess(const std::string& source, const MeshReadJob& job,
                        const ReaderLimits& limits, QOBModelMesh& mesh, std::string& error);

}  // namespace hxdemo
