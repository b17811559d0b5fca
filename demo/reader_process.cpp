// The bounded child process of the model readers: fork, limits, the answer through a pipe.
//
// The child writes one answer: a status byte, then either an encoded mesh (mesh_transfer.h) or
// an error text, and exits 0. It exits kExitOutOfMemory when an allocation failed, and anything
// else (a signal, another status) is a reader that failed on the file.
#include "reader_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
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
constexpr char kAnswerMesh = 'M';
constexpr char kAnswerError = 'E';
constexpr std::size_t kLongestError = 400;

bool WriteAll(int fd, const char* bytes, std::size_t size) {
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

[[noreturn]] void RunChild(const MeshReadJob& job, const ReaderLimits& limits, int fd) {
  // Readers print progress on standard output; the caller's output stays its own.
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null >= 0) ::dup2(null, STDOUT_FILENO);
  if (kMemoryLimited && limits.memoryBytes > 0) {
    const rlimit limit{limits.memoryBytes, limits.memoryBytes};
    ::setrlimit(RLIMIT_AS, &limit);
  }
  std::set_new_handler(OutOfMemory);
  std::string answer;
  try {
    QOBModelMesh mesh;
    std::string error;
    if (job(mesh, error)) {
      answer = kAnswerMesh + EncodeMesh(mesh);
    } else {
      error.resize(std::min(error.size(), kLongestError));
      answer = kAnswerError + error;
    }
  } catch (const std::bad_alloc&) {
    OutOfMemory();
  }
  const bool sent = WriteAll(fd, answer.data(), answer.size());
  ::close(fd);
  std::_Exit(sent ? 0 : 1);
}

std::string GiB(std::uint64_t bytes) {
  const double gib = static_cast<double>(bytes) / static_cast<double>(std::uint64_t{1} << 30);
  char text[32];
  std::snprintf(text, sizeof text, "%.3g GiB", gib);
  return text;
}

}  // namespace

bool ReaderMemoryLimitApplies() { return kMemoryLimited; }

bool ReadInChildProcess(const std::string& source, const MeshReadJob& job,
                        const ReaderLimits& limits, QOBModelMesh& mesh, std::string& error) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    error = source + ": cannot start the model reader: " + std::strerror(errno);
    return false;
  }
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
  std::string data;
  std::vector<char> buffer(1 << 16);
  const int timeoutMs = std::max(1, limits.timeoutMs);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  bool timedOut = false;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) {
      timedOut = true;
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 1000)));
    if (ready <= 0) continue;  // nothing yet, or a signal
    const ssize_t n = ::read(fds[0], buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    data.append(buffer.data(), static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  if (timedOut) ::kill(child, SIGKILL);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (timedOut) {
    error = source + ": the model reader gave no answer within " +
            std::to_string(std::max(1, timeoutMs / 1000)) + " s (a broken file?)";
    return false;
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == kExitOutOfMemory) {
    error = source + ": the model reader ran out of memory";
    if (kMemoryLimited && limits.memoryBytes > 0)
      error += " (limit " + GiB(limits.memoryBytes) + ")";
    return false;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || data.empty()) {
    error = source + ": cannot be read as a model: the reader failed on it (a corrupt file?)";
    return false;
  }
  if (data[0] == kAnswerError) {
    error.assign(data, 1, kLongestError);
    return false;
  }
  QOBModelMesh received;
  if (data[0] != kAnswerMesh || !DecodeMesh(std::string_view(data).substr(1), received)) {
    error = source + ": the model reader's answer is incomplete";
    return false;
  }
  mesh = std::move(received);
  return true;
}

}  // namespace hxdemo
