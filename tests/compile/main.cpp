// Host code as a newcomer writes it: every public operation of the seven classes called with
// literal arguments ("Accept", {10, 0, 25}, QOBVidStateNormal). Each class is used in a
// translation unit of its own that includes only that class's header, so a header that leaves
// out a type its signatures take makes this fail to compile. The calls must also run clean.
#include <HXNMrlSelectionUI/HXNMrlSelectionUIMarker.h>
#include <platform/command/QOBCleaner.h>
#include <platform/command/QOBCommand.h>
#include <platform/command/QOBNotification.h>
#include <platform/viewer/QOBRulerDecoratedEditorVizuServices.h>
#include <platform/viewer/QOBVizViewer.h>

#include <cstdio>

#include "literal_arguments.h"

int failures = 0;

void Expect(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "failed: %s\n", what);
    ++failures;
  }
}

namespace {

class Father : public QOBCommand {
 public:
  Father() : QOBCommand(nullptr, "Father") {}
  int pushes = 0;

 protected:
  int AnalyseNotification(QOBCommand*, QOBNotification* notification) override {
    if (notification->IsAKindOf("HXNMrlSelectionUIBtnPushNotif")) ++pushes;
    return 1;
  }
};

}  // namespace

int main() {
  auto* viewer = new QOBVizViewer(800, 600);
  QOBRulerDecoratedEditorVizuServices::SetCurrentViewer(viewer);
  {
    Father father;
    Expect(ORVANTA_ZEB2_INTERNAL_HXNMrlSelectionUI() == 1, "marker");
    Frame(&father);
    PushButton(&father);
    Control(&father);
    Notifications();
    Expect(father.pushes == 1, "one push reached the father");
    QOBTransaction::End();
    Expect(viewer->GetSyncCount() == 0, "nothing left on the viewer");
  }
  QOBRulerDecoratedEditorVizuServices::SetCurrentViewer(nullptr);
  delete viewer;
  return failures == 0 ? 0 : 1;
}
