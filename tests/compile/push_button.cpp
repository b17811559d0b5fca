// The push button and the button operations it inherits: the push button's header alone,
// literal arguments.
#include <HXNMrlSelectionUI/HXNMrl3DImmersivePushButton.h>

#include "literal_arguments.h"

// Sets up a push button through its own type and through its base, shows it, checks that its
// control and notifications exist, then pushes it once and requests its destruction.
void PushButton(QOBCommand* father) {
  auto* button = new HXNMrl3DImmersivePushButton(father, "Accept");
  // Calls through this pointer are looked up in the base class, whatever the push button itself
  // declares.
  HXNMrl3DImmersiveButton* asButton = button;
  button->SetLabel("Accept");
  button->SetTexture("icons/accept.png", QOBVidStateNormal);
  asButton->SetTextureAlpha(200, QOBVidStatePressed);
  asButton->SetTooltip("Accept the selection");
  asButton->SetMinimumDimension({10, 10});
  asButton->SetDimension({120, 30});
  asButton->RestoreOpacity();
  button->SetAnchorPoint({10, 0, 25}, 1);
  Expect(button->SetVisibility(1, 1) == S_OK, "button shown");
  Expect(button->GetVidButton() != nullptr, "control built");
  Expect(asButton->GetClickNotification() != nullptr, "click notification");
  Expect(asButton->GetMouseEntryNotification() != nullptr, "entry notification");
  Expect(asButton->GetMouseMoveOverNotification() != nullptr, "move-over notification");
  Expect(asButton->GetMouseLeaveNotification() != nullptr, "leave notification");
  Expect(button->GetPushBActivateNotification() != nullptr, "push notification");
  // Main expects exactly one push at the father after all parts have run, so a second push here
  // would upset that count.
  button->PushTheButton();
  button->OnMouseEntry(nullptr, nullptr, nullptr);
  button->OnEndMoveOver(nullptr, nullptr, nullptr);
  asButton->Refresh();
  button->RequestDelayedDestruction();
}
