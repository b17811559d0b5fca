// Placement watchers leave the viewers they watch when they end.
#include <platform/viewer/QOBVizPlacementWatcher.h>
#include <platform/viewer/QOBVizViewer.h>

QOBVizPlacementWatcher::~QOBVizPlacementWatcher() {
  // Each Unwatch takes the viewer out of _viewers.
  while (!_viewers.empty()) _viewers.back()->Unwatch(this);
}
