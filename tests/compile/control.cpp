// The textured control: its header alone, literal arguments.
#include <HXNMrlSelectionUI/HXNMrlVidPushButton.h>

#include "literal_arguments.h"

void Control(QOBCommand* father) {
  auto* control = new HXNMrlVidPushButton(father, "Control");
  control->SetButtonTexture("icons/accept.png", QOBVidStateHighlighted, 1, 0);
  control->RequestDelayedDestruction();
}
