// A first host command: a panel of two push buttons in a viewer, pushed through pointer input.
// Accept counts its pushes; Close closes the panel from inside its push handler. The program
// exits with 0 when the panel behaved so, and prints what happened.

// [host-code]
#include <HXNMrlSelectionUI/HXNMrl3DImmersivePushButton.h>
#include <platform/command/QOBCleaner.h>
#include <platform/viewer/QOBRulerDecoratedEditorVizuServices.h>
#include <platform/viewer/QOBVizPointer.h>
#include <platform/viewer/QOBVizViewer.h>

#include <cstdio>

class PanelCommand : public QOBCommand {
 public:
  PanelCommand() : QOBCommand(nullptr, "PanelCommand") {
    accept = AddButton("Accept", "icons/accept.png", {10, 0, 25});
    close = AddButton("Close", "icons/close.png", {-200, 0, 25});
  }

  HXNMrl3DImmersivePushButton* accept;
  HXNMrl3DImmersivePushButton* close;
  int accepted = 0;

 private:
  HXNMrl3DImmersivePushButton* AddButton(const char* name, const char* texture,
                                         const QOBMathPoint& anchor) {
    const unsigned char yes = 1;
    auto* button = new HXNMrl3DImmersivePushButton(this, name);
    button->SetLabel(name);
    button->SetTexture(texture, QOBVidStateNormal);
    button->SetDimension({120, 30});  // the label does not size the button (minimum 10 x 10)
    button->SetConnectionPoint({20, -40}, yes);  // the button's top-left corner, from the anchor
    button->SetAnchorPoint(anchor, yes);
    button->SetVisibility(yes, yes);  // shown, and kept on the current viewer's viewpoint
    AddAnalyseNotificationCB(button, button->GetPushBActivateNotification(),
                             static_cast<QOBAnalyseNotificationMethod>(&PanelCommand::OnPush),
                             nullptr);
    return button;
  }

  void OnPush(QOBCommand* publisher, QOBNotification*, void*) {
    if (publisher == accept) {
      ++accepted;
    } else if (publisher == close) {
      accept->RequestDelayedDestruction();  // both are freed when the transaction ends
      close->RequestDelayedDestruction();
      accept = close = nullptr;
    }
  }
};

// The centre of a placed button on the viewport, in pixels.
QOBMathPoint2Df CentreOf(const QOBVizViewer& viewer, const HXNMrl3DImmersivePushButton* button) {
  const QOBVidRect r = viewer.GetPlacement(button).rect;
  return {r.x + r.width / 2, r.y + r.height / 2};
}

int main() {
  auto* viewer = new QOBVizViewer(800, 600);
  QOBRulerDecoratedEditorVizuServices::SetCurrentViewer(viewer);  // before any button is shown
  auto* command = new PanelCommand;
  QOBVizPointer pointer(viewer);

  // The host's event loop: deliver each event, then end the transaction.
  pointer.Click(CentreOf(*viewer, command->accept));
  QOBTransaction::End();
  pointer.Click(CentreOf(*viewer, command->accept));
  QOBTransaction::End();
  std::printf("Accept pushed %d times; %d buttons shown\n", command->accepted,
              viewer->GetSyncCount());
  pointer.Click(CentreOf(*viewer, command->close));
  QOBTransaction::End();
  std::printf("Close pushed: %d buttons shown, %d objects waiting\n", viewer->GetSyncCount(),
              QOBTransaction::PendingCount());
  const bool ok = command->accepted == 2 && command->accept == nullptr &&
                  viewer->GetSyncCount() == 0 && QOBTransaction::PendingCount() == 0;

  delete command;
  QOBRulerDecoratedEditorVizuServices::SetCurrentViewer(nullptr);
  delete viewer;
  return ok ? 0 : 1;
}
// [host-code]
