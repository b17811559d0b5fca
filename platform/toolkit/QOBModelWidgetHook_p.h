// The toolkit's notices about model widgets (private). The viewer installs the hooks, so that
// the toolkit, a lower service, never calls the viewer itself.
#pragma once

class QOBVidModelWidget;

namespace qob_internal {
using ModelWidgetHook = void (*)(QOBVidModelWidget* widget);
/// Called by every model widget's destructor when set; null until a viewer exists.
extern ModelWidgetHook g_modelWidgetDestroyed;
using ModelWidgetShownHook = void (*)(QOBVidModelWidget* widget, bool shown);
/// Called when a model widget's visible flag turns from 0 to another value (shown) or back;
/// null until a viewer exists.
extern ModelWidgetShownHook g_modelWidgetShown;
}  // namespace qob_internal
