// The toolkit's notice that a model widget ends (private). The viewer installs the hook, so
// that the toolkit, a lower service, never calls the viewer itself.
#pragma once

class QOBVidModelWidget;

namespace qob_internal {
using ModelWidgetHook = void (*)(QOBVidModelWidget* widget);
/// Called by every model widget's destructor when set; null until a viewer exists.
extern ModelWidgetHook g_modelWidgetDestroyed;
}  // namespace qob_internal
