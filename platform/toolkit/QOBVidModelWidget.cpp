// Model widgets: the viewers that keep them on their viewpoint forget them when they end.
#include <platform/internal/QOBPlatformClass.h>
#include <platform/toolkit/QOBVidModelWidget.h>
#include <platform/viewer/QOBVizViewer.h>

QOB_IMPLEMENT_PLATFORM_CLASS(QOBVidModelWidget, QOBVidWidget)

QOBVidModelWidget::QOBVidModelWidget(QOBCommand* father, const QOBString& name)
    : QOBVidWidget(father, name) {}

QOBVidModelWidget::~QOBVidModelWidget() {
  // Each removal takes the viewer out of _syncViewers.
  while (!_syncViewers.empty()) _syncViewers.back()->Remove(this);
}
