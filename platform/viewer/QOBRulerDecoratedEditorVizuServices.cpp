// The current viewer.
#include <platform/object/QOBCallJournal.h>
#include <platform/object/QOBThreadCheck_p.h>
#include <platform/viewer/QOBRulerDecoratedEditorVizuServices.h>
#include <platform/viewer/QOBVizViewer_p.h>

namespace {
// One pointer shared by the whole process and not owned: SetCurrentViewer replaces it without
// destroying the previous viewer, and GetVizViewer hands it out as it stands.
QOBVizViewer* g_current = nullptr;
}  // namespace

namespace qob_viewer_internal {
void ForgetViewer(const QOBVizViewer* viewer) {
  // Forgetting a viewer that is not current must leave the current one in place.
  if (g_current == viewer) g_current = nullptr;
}
}  // namespace qob_viewer_internal

QOBVizViewer* QOBRulerDecoratedEditorVizuServices::GetVizViewer() {
  QOB_CHECK_UI_THREAD("QOBRulerDecoratedEditorVizuServices::GetVizViewer");
  QOB_JOURNAL("QOBRulerDecoratedEditorVizuServices::GetVizViewer", "");
  return g_current;
}

void QOBRulerDecoratedEditorVizuServices::SetCurrentViewer(QOBVizViewer* viewer) {
  QOB_CHECK_UI_THREAD("QOBRulerDecoratedEditorVizuServices::SetCurrentViewer");
  g_current = viewer;
}
