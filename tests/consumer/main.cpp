// A host command that uses the installed library: a push button under its own node, clicked.
#include <HXNMrlSelectionUI/HXNMrl3DImmersivePushButton.h>
#include <HXNMrlSelectionUI/HXNMrlSelectionUIBtnPushNotif.h>
#include <HXNMrlSelectionUI/HXNMrlSelectionUIMarker.h>
#include <platform/command/QOBCleaner.h>
#include <platform/toolkit/QOBVidCtlButton.h>

#include <cstdio>
#include <cstring>

// Builds a push button under a command node, delivers one click to its control and counts the push
// notifications that reach the node. The exit status is 0 only if exactly one arrives.
class Host : public QOBCommand {
 public:
  Host() : QOBCommand(nullptr, "Host") {}
  int pushes = 0;

 protected:
  int AnalyseNotification(QOBCommand*, QOBNotification* n) override {
    if (n->IsAKindOf("HXNMrlSelectionUIBtnPushNotif")) ++pushes;
    return 1;
  }
};

int main() {
  if (ORVANTA_ZEB2_INTERNAL_HXNMrlSelectionUI() != 1) return 1;
  Host host;
  auto* button = new HXNMrl3DImmersivePushButton(&host, "Button");
  // The cast is unchecked and relies on the push button's control being a QOBVidCtlButton.
  auto* control = static_cast<QOBVidCtlButton*>(button->GetVidButton());
  control->DeliverPointerEvent(QOBVidPointerClick);
  button->RequestDelayedDestruction();
  // Ends the transaction while host, the button's father, still exists.
  QOBTransaction::End();
  std::printf("%s pushes=%d\n", HXNMrl3DImmersivePushButton::ClassName(), host.pushes);
  return host.pushes == 1 ? 0 : 1;
}
