// Example host: a selection command places two push buttons in a viewer, clicks one through the
// toolkit, pushes the other, and prints every notification that reaches the command.
#include <HXNMrlSelectionUI/HXNMrl3DImmersivePushButton.h>
#include <HXNMrlSelectionUI/HXNMrlBtnDisapNotif.h>
#include <HXNMrlSelectionUI/HXNMrlBtnTranspNotif.h>
#include <HXNMrlSelectionUI/HXNMrlSelectionUIBtnPushNotif.h>
#include <HXNMrlSelectionUI/HXNMrlSelectionUIMarker.h>
#include <platform/command/QOBCleaner.h>
#include <platform/toolkit/QOBVidCtlButton.h>
#include <platform/viewer/QOBRulerDecoratedEditorVizuServices.h>
#include <platform/viewer/QOBVizViewer.h>

#include <cstdio>

namespace {

// The host command: prints what arrives, from whom, at which step.
class SelectionCommand : public QOBCommand {
 public:
  SelectionCommand() : QOBCommand(nullptr, "SelectionCommand") {}
  // Label that main changes before each action, so a printed line shows which call caused the
  // notification. It points at string literals and owns nothing.
  const char* step = "start";

 protected:
  // Returns 1 whatever arrives. A null publisher is printed as (none), but the notification itself
  // must not be null.
  int AnalyseNotification(QOBCommand* publisher, QOBNotification* notification) override {
    std::printf("  [%s] %s from %s\n", step, notification->IsA(),
                publisher != nullptr ? publisher->GetName().ConvertToChar() : "(none)");
    return 1;
  }
};

void PrintPlacement(QOBVizViewer& viewer, HXNMrl3DImmersivePushButton* button) {
  const QOBVizPlacement p = viewer.GetPlacement(button);
  // Indexed directly by the status, so the texts must stay in the order of the status values, and
  // a new status needs a text here.
  static const char* const kStatus[] = {"placed",     "behind camera", "off viewport",
                                        "not finite", "no anchor",     "not synchronised"};
  std::printf("  %s: %s", button->GetName().ConvertToChar(), kStatus[p.status]);
  // The rectangle is printed only for a placed button; for any other status the text alone is
  // shown.
  if (p.status == QOBVizPlaced)
    std::printf(" at (%.1f, %.1f) size %.0f x %.0f", p.rect.x, p.rect.y, p.rect.width,
                p.rect.height);
  std::printf("\n");
}

}  // namespace

int main() {
  std::printf("library marker: %d\n", ORVANTA_ZEB2_INTERNAL_HXNMrlSelectionUI());
  std::printf("classes: %s, %s, %s\n", HXNMrlBtnDisapNotif::ClassName(),
              HXNMrlBtnTranspNotif::ClassName(), HXNMrlSelectionUIBtnPushNotif::ClassName());

  QOBVizViewer* viewer = new QOBVizViewer(800, 600);
  // Set before the buttons are made: their constructors are given the command and a name, but no
  // viewer.
  QOBRulerDecoratedEditorVizuServices::SetCurrentViewer(viewer);
  SelectionCommand command;

  const unsigned char shown = 1, now = 1;
  auto* accept = new HXNMrl3DImmersivePushButton(&command, "Accept");
  auto* cancel = new HXNMrl3DImmersivePushButton(&command, "Cancel");
  accept->SetLabel("Accept");
  // Only Accept is given a dimension and only Cancel a connection point, so the printed placements
  // show each setting both given and left alone.
  accept->SetDimension(QOBMathPoint2Df(64.0f, 24.0f));
  cancel->SetLabel("Cancel");
  accept->SetAnchorPoint(QOBMathPoint(0.0, 0.0, 0.0), now);
  cancel->SetAnchorPoint(QOBMathPoint(40.0, 10.0, 0.0), now);
  cancel->SetConnectionPoint(QOBMathPoint2Df(12.0f, -8.0f), now);
  accept->SetVisibility(shown, now);
  cancel->SetVisibility(shown, now);
  std::printf("%s is %s, its control %s is %s\n", accept->GetName().ConvertToChar(), accept->IsA(),
              accept->GetVidButton()->GetName().ConvertToChar(), accept->GetVidButton()->IsA());
  std::printf("viewer keeps %d widgets:\n", viewer->GetSyncCount());
  PrintPlacement(*viewer, accept);
  PrintPlacement(*viewer, cancel);

  // The cast is not checked at run time; it relies on the control being a QOBVidCtlButton. The
  // line printed above shows its class name.
  auto* control = static_cast<QOBVidCtlButton*>(accept->GetVidButton());
  std::printf("pointer over Accept, then click:\n");
  // The label is set before each delivery, because AnalyseNotification reads it at the moment a
  // notification arrives.
  command.step = "entry";
  control->DeliverPointerEvent(QOBVidPointerEntry);
  command.step = "move";
  control->DeliverPointerEvent(QOBVidPointerMoveOver);
  command.step = "click";
  control->DeliverPointerEvent(QOBVidPointerClick);
  command.step = "leave";
  control->DeliverPointerEvent(QOBVidPointerLeave);
  std::printf("PushTheButton on Cancel:\n");
  command.step = "push";
  // Pushes the button by a direct call, with no pointer event, for comparison with the click on
  // Accept.
  cancel->PushTheButton();

  std::printf("orbit 30 degrees:\n");
  // The buttons are not touched between the orbit and the printing, so a changed placement comes
  // from the camera alone.
  viewer->Orbit(30.0, 0.0);
  PrintPlacement(*viewer, accept);
  PrintPlacement(*viewer, cancel);

  // From here on neither button pointer is used again. The counts are printed before and after the
  // transaction ends, to show what was still waiting.
  accept->RequestDelayedDestruction();
  cancel->RequestDelayedDestruction();
  std::printf(
      "after delayed destruction the viewer keeps %d widgets; %d objects await the end "
      "of the transaction\n",
      viewer->GetSyncCount(), QOBTransaction::PendingCount());
  // Ended while the viewer and the command still exist, since the buttons were built with the
  // command's address.
  QOBTransaction::End();
  std::printf("transaction ended; %d objects pending\n", QOBTransaction::PendingCount());
  delete viewer;
  return 0;
}
