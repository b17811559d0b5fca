// Call journal storage.
#include <platform/object/QOBCallJournal.h>
#include <platform/object/QOBCallJournal_p.h>

// Keeps one process-wide list of text entries: Start empties it and raises both copies of the
// recording flag, Record appends while the public copy is set, and Stop clears both but leaves the
// list readable.
bool QOBCallJournal::recording = false;
bool qob_internal::journalRecording = false;

namespace {
std::vector<std::string>& Journal() {
  static std::vector<std::string> entries;
  return entries;
}
}  // namespace

void QOBCallJournal::Start() {
  Journal().clear();
  recording = true;
  qob_internal::journalRecording = true;
}

void QOBCallJournal::Stop() {
  recording = false;
  qob_internal::journalRecording = false;
}

void QOBCallJournal::Record(std::string_view operation, std::string_view detail) {
  if (!recording) return;
  std::string entry(operation);
  if (!detail.empty()) {
    entry += ' ';
    entry += detail;
  }
  Journal().push_back(std::move(entry));
}

const std::vector<std::string>& QOBCallJournal::Entries() { return Journal(); }

std::vector<std::string> QOBCallJournal::EntriesStartingWith(std::string_view prefix) {
  std::vector<std::string> out;
  // substr stops at the entry's end, so an entry shorter than the prefix compares unequal, and an
  // empty prefix matches all.
  for (const std::string& e : Journal())
    if (std::string_view(e).substr(0, prefix.size()) == prefix) out.push_back(e);
  return out;
}
