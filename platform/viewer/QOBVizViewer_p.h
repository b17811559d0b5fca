// Between the viewer and the viewer service (private).
#pragma once

class QOBVizViewer;

namespace qob_viewer_internal {
/// Called by a viewer's destructor: a viewer that ends stops being current, without a journal
/// entry.
void ForgetViewer(const QOBVizViewer* viewer);
}  // namespace qob_viewer_internal
