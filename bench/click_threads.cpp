// The click benchmarks' two modes (click_threads.h).
#include "click_threads.h"

#include <dirent.h>
#include <sys/single_threaded.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Entries of /proc/self/task: the process's threads; -1 when unreadable.
int ThreadCount() {
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return -1;
  int count = 0;
  while (const dirent* entry = readdir(tasks)) {
    // Skips "." and ".."; each remaining entry is one live thread, so the main thread with three
    // workers counts as 4.
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(tasks);
  return count;
}

// Threads that wait until the process ends; they take no processor time.
class IdleWorkers {
 public:
  ~IdleWorkers() {
    {
      // Setting the flag under the mutex keeps a worker from testing it, finding it false and
      // going to sleep just after the notification. The inner scope then frees the mutex, which
      // each worker must retake before it can return and be joined.
      const std::lock_guard<std::mutex> lock(_mutex);
      _stop = true;
    }
    _wake.notify_all();
    for (std::thread& worker : _workers) worker.join();
  }
  void Start(int count) {
    // Later calls keep the threads already running, and their `count` is ignored.
    if (!_workers.empty()) return;
    for (int i = 0; i < count; ++i) {
      _workers.emplace_back([this] {
        std::unique_lock<std::mutex> lock(_mutex);
        _wake.wait(lock, [this] { return _stop; });
      });
    }
  }

 private:
  std::mutex _mutex;
  std::condition_variable _wake;
  bool _stop = false;
  std::vector<std::thread> _workers;
};
// Being static, the workers outlive the benchmark that started them, so a kSingle benchmark run
// later in the same process fails its check.
IdleWorkers g_workers;

// Whether the process is as the mode says; otherwise fails the benchmark with the reason.
bool Holds(benchmark::State& state, ClickThreads threads, const char* when) {
  const int count = ThreadCount();
  std::string reason;
  if (threads == ClickThreads::kSingle) {
    // The count sees only live threads; the glibc flag also catches one that has already ended. An
    // unreadable task folder gives -1, which fails both modes.
    if (count != 1 || __libc_single_threaded == 0) reason = "the process has or had another thread";
  } else if (count != 1 + kIdleWorkers) {
    reason = "the process does not have its main thread and " + std::to_string(kIdleWorkers) +
             " idle workers";
  }
  if (reason.empty()) return true;
  reason += std::string(" (") + when + ", " + std::to_string(count) + " in /proc/self/task)";
  state.SkipWithError(reason.c_str());
  return false;
}

}  // namespace

bool EnterThreadMode(benchmark::State& state, ClickThreads threads) {
  // Must precede the check, which counts the workers.
  if (threads == ClickThreads::kWorkers) g_workers.Start(kIdleWorkers);
  if (!Holds(state, threads, "before set-up")) return false;
  state.SetLabel(threads == ClickThreads::kSingle
                     ? "1 thread, never another"
                     : "main thread + " + std::to_string(kIdleWorkers) + " idle workers");
  state.counters["threads"] = ThreadCount();
  return true;
}

void LeaveThreadMode(benchmark::State& state, ClickThreads threads) {
  // The result can be dropped, as Holds has already marked `state` as failed.
  Holds(state, threads, "after the timed loop");
}
