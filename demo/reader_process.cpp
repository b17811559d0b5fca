// The bounded child process of the model readers: fork, limits, the answer through a pipe.
//
// The child writes one answer: a status byte, then either the mesh (mesh_transfer.h, the
// vectors handed to writev as they are) or an error text, and exits 0. It exits
// kExitOutOfMemory when an allocation failed; a signal is a crash, or the CPU limit (SIGXCPU at
// the soft limit, SIGKILL at the hard one a second later). The parent reads the answer without
// blocking past the wall-clock deadline, small pieces through a buffer and large arrays straight
// into the mesh's vectors, then reads the child's status and CPU time with wait4.
#include "reader_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <tbb/global_control.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "mesh_transfer.h"

namespace hxdemo {

namespace {

constexpr bool kMemoryLimited = HXDEMO_SANITIZED_BUILD == 0;
constexpr int kExitOutOfMemory = 3;
constexpr int kExitUnexpected = 4;
constexpr char kAnswerMesh = 'M';
constexpr char kAnswerError = 'E';
constexpr std::size_t kLongestError = 400;
// A pipe of 1 MiB (the default most a user may ask for) takes a large mesh in fewer turns.
constexpr int kPipeBytes = 1 << 20;

bool WriteAll(int fd, const void* data, std::size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

[[noreturn]] void OutOfMemory() { std::_Exit(kExitOutOfMemory); }

void SetLimit(int resource, rlim_t soft, rlim_t hard) {
  const rlimit limit{soft, hard};
  ::setrlimit(resource, &limit);
}

[[noreturn]] void RunChild(const MeshReadJob& job, const ReaderLimits& limits, int fd) {
  // Readers print progress on standard output; the caller's output stays its own.
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null >= 0) ::dup2(null, STDOUT_FILENO);
  // A crash or the CPU limit ends the child without a core file of up to its memory limit.
  SetLimit(RLIMIT_CORE, 0, 0);
  std::signal(SIGXCPU, SIG_DFL);
  if (limits.cpuSeconds > 0) {
    const auto seconds = static_cast<rlim_t>(limits.cpuSeconds);
    SetLimit(RLIMIT_CPU, seconds, seconds + 1);
  }
  if (kMemoryLimited && limits.memoryBytes > 0)
    SetLimit(RLIMIT_AS, limits.memoryBytes, limits.memoryBytes);
  std::set_new_handler(OutOfMemory);
  QOBModelMesh mesh;
  std::string error;
  bool read = false;
  try {
    read = job(mesh, error);
  } catch (const std::bad_alloc&) {
    OutOfMemory();
  } catch (...) {
    std::_Exit(kExitUnexpected);
  }
  bool sent = false;
  if (read) {
    sent = WriteAll(fd, &kAnswerMesh, 1) && WriteMesh(fd, mesh);
  } else {
    error.resize(std::min(error.size(), kLongestError));
    const std::uint64_t length = error.size();
    sent = WriteAll(fd, &kAnswerError, 1) && WriteAll(fd, &length, sizeof length) &&
           WriteAll(fd, error.data(), error.size());
  }
  ::close(fd);
  std::_Exit(sent ? 0 : 1);
}

// The read end of the child's pipe (non-blocking), read until a deadline.
class PipeSource {
 public:
  PipeSource(int fd, std::chrono::steady_clock::time_point deadline)
      : _fd(fd), _deadline(deadline), _buffer(std::size_t{1} << 16) {}

  // Fills `size` bytes at `into`: from the buffer, then large runs straight from the pipe.
  bool Fill(void* into, std::size_t size) {
    char* to = static_cast<char*>(into);
    while (size > 0) {
      if (_at < _end) {
        const std::size_t n = std::min(size, _end - _at);
        std::memcpy(to, _buffer.data() + _at, n);
        _at += n;
        to += n;
        size -= n;
      } else if (size >= _buffer.size()) {
        const ssize_t n = Read(to, size);
        if (n <= 0) return false;
        to += n;
        size -= static_cast<std::size_t>(n);
      } else {
        const ssize_t n = Read(_buffer.data(), _buffer.size());
        if (n <= 0) return false;
        _at = 0;
        _end = static_cast<std::size_t>(n);
      }
    }
    return true;
  }
  bool TimedOut() const { return _timedOut; }

 private:
  // Some bytes, 0 at the end of the pipe, -1 on an error or at the deadline.
  ssize_t Read(char* into, std::size_t size) {
    for (;;) {
      const ssize_t n = ::read(_fd, into, size);
      if (n >= 0) return n;
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            _deadline - std::chrono::steady_clock::now())
                            .count();
      if (left <= 0) {
        _timedOut = true;
        return -1;
      }
      pollfd p{_fd, POLLIN, 0};
      // The next turn reads what came, or finds the deadline passed.
      ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 1000)));
    }
  }

  int _fd;
  std::chrono::steady_clock::time_point _deadline;
  std::vector<char> _buffer;
  std::size_t _at = 0, _end = 0;
  bool _timedOut = false;
};

// oneTBB's worker threads (the parent's parallel model building, the renderer) may hold one of
// their locks at the moment of the fork, and the CAD reader in the child uses oneTBB too: it
// would wait on that lock for ever. The workers are ended first; they start again at the
// parent's next parallel loop. This fails, changing nothing, while another thread runs oneTBB
// work.
void EndThreadPool() {
  tbb::task_scheduler_handle handle{tbb::attach{}};
  tbb::finalize(handle, std::nothrow);
}

// What the child's answer may take in the parent: no more than the child could hold.
std::uint64_t AnswerBudget(const ReaderLimits& limits) {
  if (kMemoryLimited && limits.memoryBytes > 0) return limits.memoryBytes;
  const long pages = ::sysconf(_SC_PHYS_PAGES), size = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || size <= 0) return std::uint64_t{1} << 40;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(size);
}

std::string Seconds(long long ms) {
  char text[32];
  if (ms % 1000 == 0) {
    std::snprintf(text, sizeof text, "%lld s", ms / 1000);
  } else {
    std::snprintf(text, sizeof text, "%.3g s", static_cast<double>(ms) / 1000.0);
  }
  return text;
}

std::string SignalName(int signal) {
  if (const char* abbreviation = ::sigabbrev_np(signal)) return std::string("SIG") + abbreviation;
  return "signal " + std::to_string(signal);
}

double CpuSeconds(const rusage& usage) {
  auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace

const char* const kReaderOptionsUsage =
    "  --reader-memory MIB       memory a model reader may take, MiB (default 4096; not in\n"
    "                            sanitizer builds)\n"
    "  --reader-seconds S        wall-clock time a model reader may take (default 120)\n"
    "  --reader-cpu-seconds S    CPU time of all the reader's threads (default 600)\n";

bool IsReaderOption(const std::string& option) {
  return option == "--reader-memory" || option == "--reader-seconds" ||
         option == "--reader-cpu-seconds";
}

bool ParseReaderOption(const std::string& option, const std::string& value, ReaderLimits& limits,
                       std::string& error) {
  const bool memory = option == "--reader-memory";
  const long long least = memory ? 16 : 1, most = memory ? 16777216 : 86400;
  long long number = -1;
  // Digits only: no sign, blank or suffix, and at most 9 of them (no overflow).
  const bool digits = !value.empty() && value.size() <= 9 &&
                      value.find_first_not_of("0123456789") == std::string::npos;
  if (digits) number = std::stoll(value);
  if (!IsReaderOption(option) || number < least || number > most) {
    std::string shown = value.substr(0, 40);
    for (char& c : shown)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    error = option + " takes a whole number from " + std::to_string(least) + " to " +
            std::to_string(most) + " (found '" + shown + "')";
    return false;
  }
  if (memory) {
    limits.memoryBytes = static_cast<std::uint64_t>(number) << 20;
  } else if (option == "--reader-seconds") {
    limits.wallMs = static_cast<int>(number) * 1000;
  } else {
    limits.cpuSeconds = static_cast<int>(number);
  }
  return true;
}

bool ReaderMemoryLimitApplies() { return kMemoryLimited; }

bool ReadInChildProcess(const std::string& source, const MeshReadJob& job,
                        const ReaderLimits& limits, QOBModelMesh& mesh, std::string& error) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    error = source + ": cannot start the model reader: " + std::strerror(errno);
    return false;
  }
  ::fcntl(fds[1], F_SETPIPE_SZ, kPipeBytes);  // a smaller pipe only costs turns
  EndThreadPool();
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    error = source + ": cannot start the model reader: " + std::strerror(errno);
    return false;
  }
  if (child == 0) {
    ::close(fds[0]);
    RunChild(job, limits, fds[1]);
  }
  ::close(fds[1]);
  ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK);
  const long long wallMs = std::max(1, limits.wallMs);
  PipeSource in(fds[0], std::chrono::steady_clock::now() + std::chrono::milliseconds(wallMs));
  const MeshByteSource fill = [&in](void* into, std::size_t size) { return in.Fill(into, size); };

  QOBModelMesh received;
  std::string refusal;
  char tag = 0;
  bool answered = false;
  if (fill(&tag, 1)) {
    if (tag == kAnswerMesh) {
      answered = ReadMesh(fill, AnswerBudget(limits), received);
    } else if (tag == kAnswerError) {
      std::uint64_t length = 0;
      answered = fill(&length, sizeof length) && length <= kLongestError;
      if (answered) {
        refusal.resize(static_cast<std::size_t>(length));
        answered = refusal.empty() || fill(refusal.data(), refusal.size());
      }
    }
  }
  // Closed, the pipe fails a child that still writes: it ends rather than waits.
  ::close(fds[0]);
  if (in.TimedOut()) ::kill(child, SIGKILL);
  int status = 0;
  rusage usage{};
  while (::wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
  }

  if (in.TimedOut()) {
    error = source + ": the model reader gave no answer within " + Seconds(wallMs) +
            " (a broken file?)";
    return false;
  }
  if (WIFSIGNALED(status)) {
    const int signal = WTERMSIG(status);
    if (limits.cpuSeconds > 0 &&
        (signal == SIGXCPU || (signal == SIGKILL && CpuSeconds(usage) >= limits.cpuSeconds))) {
      error = source + ": the model reader used up its CPU time limit of " +
              std::to_string(limits.cpuSeconds) + " s (a broken file?)";
    } else {
      error = source + ": the model reader crashed (" + SignalName(signal) +
              ") on it (a corrupt file?)";
    }
    return false;
  }
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (code == kExitOutOfMemory) {
    error = source + ": the model reader ran out of memory";
    if (kMemoryLimited && limits.memoryBytes > 0) {
      error += ": the file needs more than its limit of " +
               std::to_string(limits.memoryBytes >> 20) + " MiB";
    }
    return false;
  }
  if (code != 0) {
    error = source + ": the model reader failed on it (" +
            (code == kExitUnexpected ? std::string("an unexpected error")
                                     : "exit status " + std::to_string(code)) +
            ")";
    return false;
  }
  if (!answered) {
    error = source + ": the model reader's answer is incomplete";
    return false;
  }
  if (tag == kAnswerError) {
    error = std::move(refusal);
    return false;
  }
  mesh = std::move(received);
  return true;
}

}  // namespace hxdemo
