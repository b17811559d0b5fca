// A journal of platform calls, for tests that check what was asked of the platform and in what
// order. Off by default; when off a platform call pays one test of a flag.
#pragma once

#include <platform/QOBPlatformExport.h>

#include <string>
#include <string_view>
#include <vector>

/// The journal: one text entry per recorded platform call, in call order.
class QOB_PLATFORM_EXPORT QOBCallJournal {
 public:
  /// Clears the journal and starts recording.
  static void Start();
  /// Stops recording; the entries stay readable.
  static void Stop();
  /// True between Start and Stop.
  static bool IsRecording() { return recording; }
  /// Appends "operation" or "operation detail" while recording; otherwise does nothing.
  static void Record(std::string_view operation, std::string_view detail = {});
  /// Every entry since the last Start, in order.
  static const std::vector<std::string>& Entries();
  /// The entries that start with `prefix`, in order.
  static std::vector<std::string> EntriesStartingWith(std::string_view prefix);

 private:
  static bool recording;
};

/// Records a platform call only while the journal records; the detail expression is not
/// evaluated otherwise.
#define QOB_JOURNAL(operation, detail)                                                \
  do {                                                                                \
    if (QOBCallJournal::IsRecording()) QOBCallJournal::Record((operation), (detail)); \
  } while (0)
