// The user-interface thread: the first caller, or the one that adopted it.
#include <platform/object/QOBThreadCheck_p.h>
#include <platform/object/QOBUIThread.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {
// Atomic only so that the check itself is no data race when a wrong thread calls.
std::atomic<std::thread::id> g_uiThread{};
}  // namespace

void QOBUIThread::Adopt() { g_uiThread.store(std::this_thread::get_id()); }

bool QOBUIThread::IsCurrent() {
  const std::thread::id owner = g_uiThread.load(std::memory_order_relaxed);
  return owner == std::thread::id() || owner == std::this_thread::get_id();
}

void qob_internal::CheckUIThread(const char* call) noexcept {
  const std::thread::id self = std::this_thread::get_id();
  std::thread::id owner = g_uiThread.load(std::memory_order_relaxed);
  if (owner == self) return;
  if (owner == std::thread::id() &&
      g_uiThread.compare_exchange_strong(owner, self, std::memory_order_relaxed))
    return;
  if (owner == self) return;
  std::fprintf(stderr,
               "QOBPlatform: %s called from a thread that is not the user-interface thread; "
               "every platform and library call belongs to that one thread\n",
               call);
  std::abort();
}
