// Model widgets: a widget that ends tells whoever installed the hook (the viewer service).
#include <platform/object/QOBPlatformClass_p.h>
#include <platform/toolkit/QOBModelWidgetHook_p.h>
#include <platform/toolkit/QOBVidModelWidget.h>

QOB_IMPLEMENT_PLATFORM_CLASS(QOBVidModelWidget, QOBVidWidget)

qob_internal::ModelWidgetHook qob_internal::g_modelWidgetDestroyed = nullptr;

QOBVidModelWidget::QOBVidModelWidget(QOBCommand* father, const QOBString& name)
    : QOBVidWidget(father, name) {}

QOBVidModelWidget::~QOBVidModelWidget() {
  if (qob_internal::g_modelWidgetDestroyed != nullptr) qob_internal::g_modelWidgetDestroyed(this);
}
