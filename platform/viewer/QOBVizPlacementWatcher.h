// Observers told when a synchronised widget's placement status changes.
#pragma once

#include <platform/QOBPlatformExport.h>

#include <vector>

class QOBVidModelWidget;
class QOBVizViewer;
enum QOBVizPlacementStatus : int;

/// A host's observer of placement statuses. Derive from it, then QOBVizViewer::Watch.
///
/// After each placement pass (a camera or viewport change, an option or scene change) the viewer
/// tells every watcher, once per widget whose status changed, in the order the widgets were
/// synchronised. A widget's rectangle moving is not a change. Adding a widget tells nothing: its
/// status then is GetPlacement's, and each later pass tells how it changed from there. Ending a
/// synchronisation tells nothing either.
///
/// While it is told, a watcher may do anything: move the camera (the changes of that pass are
/// told once the current ones are, so every watcher hears a widget's changes in order, each
/// `from` the previous `to`), delete the widget, another widget, the viewer, itself or another
/// watcher. The viewer then tells nothing of a deleted widget, nothing to a deleted or
/// unwatched watcher, and stops altogether when it was deleted. A watcher that starts watching
/// while others are told hears the changes not yet told.
class QOB_PLATFORM_EXPORT QOBVizPlacementWatcher {
 public:
  QOBVizPlacementWatcher() = default;
  QOBVizPlacementWatcher(const QOBVizPlacementWatcher&) = delete;
  QOBVizPlacementWatcher& operator=(const QOBVizPlacementWatcher&) = delete;
  /// Stops watching every viewer.
  virtual ~QOBVizPlacementWatcher();

  /// `widget`, synchronised by `viewer`, went from status `from` to status `to` (never equal).
  virtual void OnPlacementChanged(QOBVizViewer* viewer, QOBVidModelWidget* widget,
                                  QOBVizPlacementStatus from, QOBVizPlacementStatus to) = 0;

  /// The viewers this watcher watches, in the order it started.
  const std::vector<QOBVizViewer*>& GetWatchedViewers() const { return _viewers; }

 private:
  friend class QOBVizViewer;
  std::vector<QOBVizViewer*> _viewers;
};
