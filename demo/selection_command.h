// The host command: a panel of immersive push buttons on vertices of the open model, and the
// selection it makes on that model. It listens to the buttons' push and pointer notifications and
// to the selection set's changes, reacts, and prints a line for each.
#pragma once

#include <HXNMrlSelectionUI/HXNMrl3DImmersivePushButton.h>
#include <platform/command/QOBCommand.h>
#include <platform/math/QOBMathPoint.h>
#include <platform/model/QOBModel.h>
#include <platform/toolkit/QOBVidCtlRect.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

class QOBSelectionSet;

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
/// Rest look of the active one of the radio pair Edges and Faces; the other keeps the control's
/// own rest look.
inline constexpr QOBVidColor kActiveColor{110, 205, 140, 235};

/// `value` with one decimal and a comma between thousands: 1250 gives "1,250.0".
std::string FormatMeasure(double value);
/// `element` of `model` for a person: "face 12: 24 triangles, 1,250.0 mm²", "edge 7: 40.0 mm",
/// "vertex 3 at (40.0, -30.0, 20.0)" (the models are in millimetres), "nothing"; an id the
/// model does not hold is named without figures.
std::string DescribeElement(const QOBModel& model, const QOBModelElement& element);
/// The element's kind and id alone: "face 12", "edge 7"; "nothing".
std::string NameElement(const QOBModelElement& element);

/// Reactions: "Edges" and "Faces" are a radio pair choosing what the selection picks (Faces at
/// the start), the active one marked by its rest colour; "Clear" empties the selection; "Done"
/// closes the whole panel from inside its push handler. The selection's changes are traced as
/// "preselect ...", "select ..." (a replacement, or a first element), "select + ..." and
/// "select - ..." (one element more or less) and "selection cleared" (whenever it ends empty).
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
  /// The same as a QOBVizPickFilter: QOBVizPickEdges or QOBVizPickFaces.
  int PickFilter() const;

  /// Listens to `selection`'s two notifications and traces them, describing elements of
  /// `model`; the Clear button empties it. Null detaches. The set and the model must outlive the
  /// command's use of them or be replaced first.
  void Attach(QOBSelectionSet* selection, const QOBModel* model);
  /// The model whose elements the trace describes, after the one attached changed.
  void SetModel(const QOBModel* model) { _model = model; }

 protected:
  /// Prints notifications that reach the command without a callback (none should).
  int AnalyseNotification(QOBCommand* publisher, QOBNotification* notification) override;

 private:
  void OnPush(QOBCommand* publisher, QOBNotification* notification, void* data);
  void OnPointer(QOBCommand* publisher, QOBNotification* notification, void* data);
  void OnPreselection(QOBCommand* publisher, QOBNotification* notification, void* data);
  void OnSelection(QOBCommand* publisher, QOBNotification* notification, void* data);
  void Print(const char* how, QOBCommand* publisher, QOBNotification* notification);
  HXNMrl3DImmersivePushButton* Find(const char* name) const;
  std::string Describe(const QOBModelElement& element) const;
  /// Gives the active one of Edges and Faces the active look, the other its rest look.
  void MarkFilter();

  std::ostream& _trace;
  std::map<std::string, std::string> _textures;
  std::vector<HXNMrl3DImmersivePushButton*> _buttons;
  std::string _filter = "faces";
  std::map<std::string, QOBVidColor> _restColors;  // each control's own rest look, at creation
  QOBSelectionSet* _selection = nullptr;
  const QOBModel* _model = nullptr;
  std::vector<QOBModelElement> _traced;  // the selection as last traced
  int _step = 0;
};

}  // namespace hxdemo
