// Widgets that can live in the 3-D view and be kept on a viewer's viewpoint.
#pragma once

#include <platform/QOBPlatformExport.h>
#include <platform/toolkit/QOBVidWidget.h>

#include <vector>

class QOBVizViewer;

/// A widget that a viewer can keep on its viewpoint (QOBVidAddWidgetSyncWithViewpoint).
class QOB_PLATFORM_EXPORT QOBVidModelWidget : public QOBVidWidget {
  QOB_DECLARE_CLASS(QOBVidModelWidget, QOBVidWidget)
 public:
  /// A widget under `father`, named `name`, kept by no viewer.
  QOBVidModelWidget(QOBCommand* father, const QOBString& name);
  /// Drops the widget from every viewer that keeps it synchronised.
  ~QOBVidModelWidget() override;

  /// The viewer that keeps this widget synchronised, if any (one at most).
  const std::vector<QOBVizViewer*>& GetSyncViewers() const { return _syncViewers; }

 private:
  friend class QOBVizViewer;
  std::vector<QOBVizViewer*> _syncViewers;
};
