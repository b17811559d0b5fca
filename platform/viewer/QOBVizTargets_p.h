// Between the viewer's input services (private): watching a control without owning it, and
// telling whether a control can still take input.
#pragma once

#include <platform/command/QOBCommand.h>
#include <platform/toolkit/QOBVidCtlButton.h>
#include <platform/toolkit/QOBVidLayCollection.h>
#include <platform/viewer/QOBVizViewer.h>

// Watches one control without owning it. The watch keeps a single registration with the
// control as publisher; the control never sends that notification to the watch, so the
// registration only serves as a liveness flag: deleting the control drops it.
class QOBVizPointerWatch : public QOBCommand {
 public:
  QOBVizPointerWatch() : QOBCommand(nullptr, "QOBVizPointerWatch") {}

  void Watch(QOBVidCtlButton* control) {
    Clear();
    if (control == nullptr) return;
    _handle = AddAnalyseNotificationCB(
        control, control->GetMouseLeaveNotification(),
        static_cast<QOBAnalyseNotificationMethod>(&QOBVizPointerWatch::Ignore), nullptr);
    if (_handle != nullptr) _control = control;
  }
  void Clear() {
    // The watch's only registration is gone once the control was deleted. Its handle would be
    // harmless (RemoveCallback checks that the slot is in use and carries the handle's serial);
    // the count only spares the call.
    if (_handle != nullptr && GetCallbackCount() > 0) RemoveCallback(_handle);
    _handle = nullptr;
    _control = nullptr;
  }
  /// The watched control while it exists, else null.
  QOBVidCtlButton* Alive() const { return GetCallbackCount() > 0 ? _control : nullptr; }

 private:
  void Ignore(QOBCommand*, QOBNotification*, void*) {}
  QOBCallback _handle = nullptr;
  QOBVidCtlButton* _control = nullptr;
};

namespace qob_viz_input {

// The watches come from the platform's allocator, which may yield null; a missing watch
// watches nothing.
inline void WatchWith(QOBVizPointerWatch* watch, QOBVidCtlButton* control) {
  if (watch != nullptr) watch->Watch(control);
}
inline void ClearWatch(QOBVizPointerWatch* watch) {
  if (watch != nullptr) watch->Clear();
}
inline QOBVidCtlButton* Watched(const QOBVizPointerWatch* watch) {
  return watch != nullptr ? watch->Alive() : nullptr;
}

// A live control can still take input when neither it nor a layout above it asked for delayed
// destruction and the outermost layout is synchronised in the viewer. A live widget's parent
// layout is live too: a layout being destroyed lets its children go first.
inline bool Reachable(const QOBVizViewer& viewer, QOBVidCtlButton* control) {
  if (control == nullptr || control->IsDestructionRequested()) return false;
  QOBVidLayCollection* layout = control->GetParentLayout();
  if (layout == nullptr) return false;
  while (true) {
    if (layout->IsDestructionRequested()) return false;
    QOBVidLayCollection* above = layout->GetParentLayout();
    if (above == nullptr) break;
    layout = above;
  }
  return viewer.IsSynchronised(layout);
}

}  // namespace qob_viz_input
