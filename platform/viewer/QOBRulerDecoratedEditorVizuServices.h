// The editor's viewer service: which 3-D viewer is current.
#pragma once

#include <platform/QOBPlatformExport.h>

class QOBVizViewer;

/// The current 3-D viewer, where frames register when they are shown. The name is the host
/// editor's and is fixed by its binary interface.
class QOB_PLATFORM_EXPORT QOBRulerDecoratedEditorVizuServices {
 public:
  /// The current viewer, or null when there is none.
  static QOBVizViewer* GetVizViewer();
  /// Makes `viewer` current; null leaves no current viewer. A viewer being destroyed stops
  /// being current by itself.
  static void SetCurrentViewer(QOBVizViewer* viewer);
};
