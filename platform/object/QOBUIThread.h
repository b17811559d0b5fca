// The thread model: every call into the platform, and into libraries built on it, belongs to
// one thread, the user-interface thread. Nothing is locked.
#pragma once

#include <platform/QOBPlatformExport.h>

/// The user-interface thread is the first thread that uses the platform's objects, command
/// tree, deferred deletion or viewer service, unless the host names another with Adopt.
/// Debug builds abort with a message on stderr when any other thread calls in; release builds
/// do not check and cost nothing for it. Strings are plain values and are not checked.
class QOB_PLATFORM_EXPORT QOBUIThread {
 public:
  /// Makes the calling thread the user-interface thread from now on. For a host that starts
  /// the platform on one thread and hands it over to another before any other thread calls.
  static void Adopt();
  /// True when the calling thread is the user-interface thread, or when none is known yet.
  static bool IsCurrent();
};
