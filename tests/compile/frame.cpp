// The frame, as host code calls it: its header alone, literal arguments.
#include <HXNMrlSelectionUI/HXNMrl3DImmersiveFrame.h>

#include "literal_arguments.h"

// Takes one frame from its state without an anchor through placing, showing and refreshing to its
// delayed destruction, checking the getters' answers along the way.
void Frame(QOBCommand* father) {
  auto* frame = new HXNMrl3DImmersiveFrame(father, "Frame");
  QOBMathPoint anchor;
  QOBMathPoint2Df connection;
  // Has to run before SetAnchorPoint, since E_FAIL is expected only while no anchor is set.
  Expect(frame->GetAnchorPoint(anchor) == E_FAIL, "no anchor yet");
  frame->SetAnchorPoint({10, 0, 25}, 0);
  frame->SetConnectionPoint({20, -40}, 0);
  Expect(frame->SetVisibility(1, 1) == S_OK, "frame shown");
  Expect(frame->GetAnchorPoint(anchor) == S_OK && anchor.z == 25, "anchor kept");
  Expect(frame->GetConnectionPoint(connection) == S_OK && connection.y == -40, "connection kept");
  frame->Refresh();
  Expect(frame->IsRefreshed() == 1, "frame refreshed");
  Expect(frame->IsVisibilityRefreshed() == 1 && frame->IsPositionRefreshed() == 1,
         "both halves refreshed");
  Expect(frame->GetVisibility() == 1, "visibility byte");
  frame->CleanDependencies();
  // Not deleted here: main ends the transaction after the last part.
  frame->RequestDelayedDestruction();
}
