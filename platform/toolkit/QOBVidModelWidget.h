// Widgets that can live in the 3-D view and be kept on a viewer's viewpoint.
#pragma once

#include <platform/QOBPlatformExport.h>
#include <platform/toolkit/QOBVidWidget.h>

#include <vector>

class QOBVizViewer;

class QOB_PLATFORM_EXPORT QOBVidModelWidget : public QOBVidWidget {
  QOB_DECLARE_CLASS(QOBVidModelWidget, QOBVidWidget)
 public:
  QOBVidModelWidget(QOBCommand* father, const QOBString& name);
  /// Drops the widget from every viewer that keeps it synchronised.
  ~QOBVidModelWidget() override;

  /// The viewer that keeps this widget synchronised, if any (one at most).
  const std::vector<QOBVizViewer*>& GetSyncViewers() const { return _syncViewers; }

 private:
  friend class QOBVizViewer;
  std::vector<QOBVizViewer*> _syncViewers;
};
