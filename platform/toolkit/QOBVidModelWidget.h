// Widgets that can live in the 3-D view and be kept on a viewer's viewpoint.
#pragma once

#include <platform/QOBPlatformExport.h>
#include <platform/toolkit/QOBVidWidget.h>

/// A widget the viewer service can keep on a viewer's viewpoint; the viewer keeps the records
/// (QOBVizViewer::GetSyncViewer tells which viewer keeps a widget).
class QOB_PLATFORM_EXPORT QOBVidModelWidget : public QOBVidWidget {
  QOB_DECLARE_CLASS(QOBVidModelWidget, QOBVidWidget)
 public:
  QOBVidModelWidget(QOBCommand* father, const QOBString& name);
  /// Drops the widget from the viewer that keeps it synchronised, if any.
  ~QOBVidModelWidget() override;
};
