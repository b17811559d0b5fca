// Model widgets: a widget that ends, is hidden or shown tells whoever installed the hooks (the
// viewer service).
#include <platform/object/QOBPlatformClass_p.h>
#include <platform/toolkit/QOBModelWidgetHook_p.h>
#include <platform/toolkit/QOBVidModelWidget.h>

QOB_IMPLEMENT_PLATFORM_CLASS(QOBVidModelWidget, QOBVidWidget)

qob_internal::ModelWidgetHook qob_internal::g_modelWidgetDestroyed = nullptr;
qob_internal::ModelWidgetShownHook qob_internal::g_modelWidgetShown = nullptr;

QOBVidModelWidget::QOBVidModelWidget(QOBCommand* father, const QOBString& name)
    : QOBVidWidget(father, name) {
  _modelWidget = 1;
}

QOBVidModelWidget::~QOBVidModelWidget() {
  _modelWidget = 0;  // from here on a flag change tells nobody
  if (qob_internal::g_modelWidgetDestroyed != nullptr) qob_internal::g_modelWidgetDestroyed(this);
}
