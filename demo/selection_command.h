// The host command: a panel of immersive push buttons on vertices of the open model. It listens to
// their push and pointer notifications, reacts, and prints a line for each.
#pragma once

#include <HXNMrlSelectionUI/HXNMrl3DImmersivePushButton.h>
#include <platform/command/QOBCommand.h>
#include <platform/math/QOBMathPoint.h>
#include <platform/toolkit/QOBVidCtlRect.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace hxdemo {

/// One button of the panel.
struct PanelButton {
  const char* name;  ///< the widget's name, as the trace shows it
  const char* label;
  const char* tooltip;
  const char* icon;            ///< file name in the icon folder
  QOBMathPoint2Df connection;  ///< pixels from the anchor's projection to the top-left corner
};

/// The panel, in the order the buttons are created (the last one is on top).
const std::vector<PanelButton>& PanelButtons();

/// Size of every button's control, pixels.
inline constexpr float kButtonWidth = 136.0f;
inline constexpr float kButtonHeight = 34.0f;
/// Looks the command gives the controls for the pointer over them and for a press; at rest
/// they keep the control's own look.
inline constexpr QOBVidColor kHoverColor{255, 214, 90, 230};
inline constexpr QOBVidColor kPressedColor{90, 170, 255, 230};
/// Texture alpha while pressed: the icon fades under the finger.
inline constexpr unsigned char kPressedTextureAlpha = 120;

/// Reactions: "Edges" and "Faces" choose what the selection picks; "HideFaces" hides the
/// "Faces" button (and shows it again on the next push); "Done" closes the whole panel from
/// inside its push handler.
class SelectionCommand : public QOBCommand {
 public:
  /// `textures` maps a button name to its texture path; buttons not in it have none.
  SelectionCommand(std::ostream& trace, const std::map<std::string, std::string>& textures);
  /// Closes the panel if it is still open (the buttons go when the transaction ends).
  ~SelectionCommand() override;

  /// Creates the panel's buttons, shown and synchronised with the current viewer, the i-th on
  /// `anchors[i]`; a button without an anchor is not created. Does nothing while open.
  void Open(const std::vector<QOBMathPoint>& anchors);
  /// Asks every button for delayed destruction; they are freed when the transaction ends.
  void Close();
  bool IsOpen() const { return !_buttons.empty(); }

  /// The panel's buttons while open, in creation order.
  const std::vector<HXNMrl3DImmersivePushButton*>& Buttons() const { return _buttons; }
  /// The step the trace lines are attributed to.
  void SetStep(int step) { _step = step; }
  /// What the selection picks now: "edges" or "faces".
  const std::string& Filter() const { return _filter; }

 protected:
  /// Prints notifications that reach the command without a callback (none should).
  int AnalyseNotification(QOBCommand* publisher, QOBNotification* notification) override;

 private:
  void OnPush(QOBCommand* publisher, QOBNotification* notification, void* data);
  void OnPointer(QOBCommand* publisher, QOBNotification* notification, void* data);
  void Print(const char* how, QOBCommand* publisher, QOBNotification* notification);
  HXNMrl3DImmersivePushButton* Find(const char* name) const;

  std::ostream& _trace;
  std::map<std::string, std::string> _textures;
  std::vector<HXNMrl3DImmersivePushButton*> _buttons;
  std::string _filter = "edges";
  int _step = 0;
};

}  // namespace hxdemo
