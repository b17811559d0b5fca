// The host command's panel: creation, notification registrations, reactions, closing; and the
// trace of the selection set's changes.
#include "selection_command.h"

#include <platform/command/QOBNotification.h>
#include <platform/selection/QOBSelectionSet.h>
#include <platform/viewer/QOBVizPick.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace hxdemo {

namespace {
constexpr unsigned char kYes = 1;
constexpr unsigned char kNo = 0;
}  // namespace

// The list is built on the first call and shared by every later one. An entry's position decides
// which anchor it gets in Open. Its name is also a key: OnPush, MarkFilter and the texture map
// match on it, so a renamed button has to be renamed there too. A connection of -150 in x with an
// anchor projected at x = 400 puts the left edge at 250 and the right edge at 250 + 136 = 386,
// just left of the anchor.
const std::vector<PanelButton>& PanelButtons() {
  static const std::vector<PanelButton> buttons = {
      {"Edges", "Edges", "Pick edges", "edges.png", QOBMathPoint2Df(-150.0f, -60.0f)},
      {"Faces", "Faces", "Pick faces", "faces.png", QOBMathPoint2Df(40.0f, -70.0f)},
      {"Clear", "Clear", "Clear the selection", "clear.png", QOBMathPoint2Df(40.0f, -60.0f)},
      {"Done", "Done", "Close the panel", "done.png", QOBMathPoint2Df(30.0f, 30.0f)},
  };
  return buttons;
}

// Infinities and NaN give "?". The sign is left out while the digits are grouped and put back at
// the end, so -1250 gives "-1,250.0".
std::string FormatMeasure(double value) {
  if (!std::isfinite(value)) return "?";
  char digits[64];
  // Rounding comes before grouping, so 999.96 is already "1000.0" here and becomes "1,000.0".
  std::snprintf(digits, sizeof digits, "%.1f", std::fabs(value));
  std::string whole(digits);
  const std::size_t point = whole.find('.');
  std::string out;
  for (std::size_t i = 0; i < point; ++i) {
    // A comma goes in where the count of whole digits still to write is a multiple of three. For
    // "1250.0", point is 4, so the comma falls before i = 1; i > 0 keeps "250.0" from starting
    // with one.
    if (i > 0 && (point - i) % 3 == 0) out += ',';
    out += whole[i];
  }
  out += whole.substr(point);
  // A value that rounds to zero is written without a sign.
  return value < 0 && out != "0.0" ? "-" + out : out;
}

std::string NameElement(const QOBModelElement& element) {
  switch (element.kind) {
    case QOBModelElementFace:
      return "face " + std::to_string(element.id);
    case QOBModelElementEdge:
      return "edge " + std::to_string(element.id);
    case QOBModelElementVertex:
      return "vertex " + std::to_string(element.id);
    case QOBModelElementNone:
      break;
  }
  return "nothing";
}

// Starts from the bare name and adds figures only when the id indexes the model's list for that
// kind, so an element left over from another model is still named without reading past the end.
std::string DescribeElement(const QOBModel& model, const QOBModelElement& element) {
  std::string text = NameElement(element);
  const std::size_t id = element.id;
  if (element.kind == QOBModelElementFace && id < model.Faces().size()) {
    const QOBModelFace& face = model.Faces()[id];
    text += ": " + std::to_string(face.triangleCount) +
            (face.triangleCount == 1 ? " triangle, " : " triangles, ") + FormatMeasure(face.area) +
            " mm²";
  } else if (element.kind == QOBModelElementEdge && id < model.Edges().size()) {
    text += ": " + FormatMeasure(model.Edges()[id].length) + " mm";
  } else if (element.kind == QOBModelElementVertex && id < model.Vertices().size()) {
    const QOBMathPoint& p = model.Vertices()[id].position;
    text +=
        " at (" + FormatMeasure(p.x) + ", " + FormatMeasure(p.y) + ", " + FormatMeasure(p.z) + ")";
  }
  return text;
}

// The textures are copied, but the stream is held by reference and must stay valid for as long as
// the command traces.
SelectionCommand::SelectionCommand(std::ostream& trace,
                                   const std::map<std::string, std::string>& textures)
    : QOBCommand(nullptr, "SelectionCommand"), _trace(trace), _textures(textures) {}

SelectionCommand::~SelectionCommand() {
  // Detaching removes the callbacks from the set, so a set still attached must be alive at this
  // point.
  Attach(nullptr, nullptr);
  Close();
}

int SelectionCommand::PickFilter() const {
  return _filter == "edges" ? QOBVizPickEdges : QOBVizPickFaces;
}

// Callbacks are removed through the old pointer before it is overwritten. Attaching the same set
// again therefore leaves one registration of each callback, not two.
void SelectionCommand::Attach(QOBSelectionSet* selection, const QOBModel* model) {
  using Method = QOBAnalyseNotificationMethod;
  if (_selection != nullptr) {
    RemoveAnalyseNotificationCB(_selection, _selection->GetPreselectionChangedNotification());
    RemoveAnalyseNotificationCB(_selection, _selection->GetSelectionChangedNotification());
  }
  _selection = selection;
  _model = model;
  // Starts from what is already selected, so the next change is compared with the set's real
  // content. Nothing is traced for the elements found here.
  _traced = selection != nullptr ? selection->GetSelected() : std::vector<QOBModelElement>{};
  if (selection == nullptr) return;
  AddAnalyseNotificationCB(selection, selection->GetPreselectionChangedNotification(),
                           static_cast<Method>(&SelectionCommand::OnPreselection), nullptr);
  AddAnalyseNotificationCB(selection, selection->GetSelectionChangedNotification(),
                           static_cast<Method>(&SelectionCommand::OnSelection), nullptr);
}

std::string SelectionCommand::Describe(const QOBModelElement& element) const {
  return _model != nullptr ? DescribeElement(*_model, element) : NameElement(element);
}

void SelectionCommand::OnPreselection(QOBCommand*, QOBNotification*, void*) {
  if (_selection == nullptr) return;
  _trace << "  preselect " << Describe(_selection->GetPreselected()) << "\n";
}

// The set says that the selection changed, not how: the difference with the last traced one
// tells a Ctrl toggle (one element more or less) from a replacement. A first element is a
// replacement of nothing, with or without Ctrl.
void SelectionCommand::OnSelection(QOBCommand*, QOBNotification*, void*) {
  if (_selection == nullptr) return;
  const std::vector<QOBModelElement>& now = _selection->GetSelected();
  const std::vector<QOBModelElement> before = std::move(_traced);
  _traced = now;
  // The list is taken by value, so the erasure works on a copy and leaves the compared selections
  // intact.
  auto without = [](std::vector<QOBModelElement> list, std::size_t i) {
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
    return list;
  };
  // Tested first, so removing the last element is traced as cleared and not as "select -".
  if (now.empty()) {
    _trace << "  selection cleared\n";
    return;
  }
  // Without the test for an empty list, a first element would pass as an addition, since taking it
  // away leaves the empty list. Only an element appended at the end counts as added.
  if (!before.empty() && now.size() == before.size() + 1 &&
      without(now, now.size() - 1) == before) {
    _trace << "  select + " << Describe(now.back()) << "\n";
    return;
  }
  if (now.size() + 1 == before.size()) {
    for (std::size_t i = 0; i < before.size(); ++i) {
      if (without(before, i) == now) {
        _trace << "  select - " << NameElement(before[i]) << "\n";
        return;
      }
    }
  }
  for (const QOBModelElement& element : now) _trace << "  select " << Describe(element) << "\n";
}

void SelectionCommand::MarkFilter() {
  for (const char* name : {"Edges", "Faces"}) {
    HXNMrl3DImmersivePushButton* button = Find(name);
    QOBVidCtlRect* control = button != nullptr ? button->GetVidButton() : nullptr;
    if (control == nullptr) continue;
    // Both sides are booleans: with the filter "faces", Faces compares false with false and is
    // active, while Edges compares false with true and is not.
    const bool active = (_filter == "edges") == (std::string(name) == "Edges");
    const QOBVidColor& c = active ? kActiveColor : _restColors[name];
    // Only the normal state is recoloured, so the hover and pressed colours set in Open stay.
    control->SetColor(c.red, c.green, c.blue, c.alpha, QOBVidStateNormal);
  }
}

void SelectionCommand::Open(const std::vector<QOBMathPoint>& anchors) {
  if (IsOpen()) return;
  using Method = QOBAnalyseNotificationMethod;
  // The shorter list decides: with three anchors, the fourth button, Done, is not created.
  const std::size_t count = std::min(PanelButtons().size(), anchors.size());
  for (std::size_t i = 0; i < count; ++i) {
    const PanelButton& design = PanelButtons()[i];
    auto* button = new HXNMrl3DImmersivePushButton(this, design.name);
    if (button == nullptr) continue;
    button->SetLabel(design.label);
    button->SetTooltip(design.tooltip);
    button->SetDimension(QOBMathPoint2Df(kButtonWidth, kButtonHeight));
    if (const auto it = _textures.find(design.name); it != _textures.end()) {
      const QOBUnicodeString path(it->second.c_str());
      button->SetTexture(path, QOBVidStateNormal);
      button->SetTexture(path, QOBVidStateHighlighted);
      button->SetTexture(path, QOBVidStatePressed);
    }
    if (QOBVidCtlRect* control = button->GetVidButton()) {
      // Read before MarkFilter recolours the normal state; taken later, the active colour could be
      // saved as the rest colour.
      _restColors[design.name] = control->GetLook(QOBVidStateNormal).color;
      control->SetColor(kHoverColor.red, kHoverColor.green, kHoverColor.blue, kHoverColor.alpha,
                        QOBVidStateHighlighted);
      control->SetColor(kPressedColor.red, kPressedColor.green, kPressedColor.blue,
                        kPressedColor.alpha, QOBVidStatePressed);
    }
    button->SetAnchorPoint(anchors[i], kNo);
    button->SetConnectionPoint(design.connection, kNo);
    button->SetVisibility(kYes, kYes);  // shown, and kept on the current viewer's viewpoint
    // Set after SetVisibility, which restores the opacity of the normal and highlighted states
    // only.
    button->SetTextureAlpha(kPressedTextureAlpha, QOBVidStatePressed);

    AddAnalyseNotificationCB(button, button->GetPushBActivateNotification(),
                             static_cast<Method>(&SelectionCommand::OnPush), nullptr);
    for (QOBNotification* n :
         {button->GetClickNotification(), button->GetMouseEntryNotification(),
          button->GetMouseMoveOverNotification(), button->GetMouseLeaveNotification()}) {
      AddAnalyseNotificationCB(button, n, static_cast<Method>(&SelectionCommand::OnPointer),
                               nullptr);
    }
    _buttons.push_back(button);
  }
  // Needs the filled button list, because it looks the buttons up through Find. The filter
  // outlives a Close, so a reopened panel shows the last choice.
  MarkFilter();
}

void SelectionCommand::Close() {
  // The list is emptied first: a button's destruction request must not find itself in it.
  std::vector<HXNMrl3DImmersivePushButton*> closing;
  // From here IsOpen is false and Find returns null, even though the buttons themselves are not
  // freed yet.
  closing.swap(_buttons);
  for (HXNMrl3DImmersivePushButton* button : closing) button->RequestDelayedDestruction();
}

HXNMrl3DImmersivePushButton* SelectionCommand::Find(const char* name) const {
  for (HXNMrl3DImmersivePushButton* button : _buttons)
    if (button->GetName() == name) return button;
  return nullptr;
}

void SelectionCommand::Print(const char* how, QOBCommand* publisher,
                             QOBNotification* notification) {
  _trace << "  " << how << " [step " << _step << "] " << notification->IsA() << " from "
         << (publisher != nullptr ? publisher->GetName().ConvertToChar() : "(none)") << "\n";
}

void SelectionCommand::OnPointer(QOBCommand* publisher, QOBNotification* notification, void*) {
  Print("notify", publisher, notification);
}

// The notification is printed first, so its line precedes the reaction it causes.
void SelectionCommand::OnPush(QOBCommand* publisher, QOBNotification* notification, void*) {
  Print("notify", publisher, notification);
  const QOBString& name = publisher->GetName();
  if (name == "Edges" || name == "Faces") {
    // These exact lowercase words are what PickFilter and MarkFilter compare with. The current
    // selection is left as it is.
    _filter = name == "Edges" ? "edges" : "faces";
    MarkFilter();
    _trace << "  react " << name.ConvertToChar() << ": the selection now picks " << _filter << "\n";
  } else if (name == "Clear") {
    const std::size_t count = _selection != nullptr ? _selection->GetSelected().size() : 0;
    if (count == 0) {
      _trace << "  react Clear: nothing is selected\n";
      return;
    }
    // Written before the set is emptied, so the reaction comes ahead of the line OnSelection
    // traces for the change.
    _trace << "  react Clear: " << count << (count == 1 ? " element" : " elements")
           << " no longer selected\n";
    _selection->Clear();
  } else if (name == "Done") {
    // Counted before Close, which empties the list.
    const std::size_t count = _buttons.size();
    Close();
    _trace << "  react Done: panel closed, " << count << " buttons asked for delayed destruction\n";
  }
}

int SelectionCommand::AnalyseNotification(QOBCommand* publisher, QOBNotification* notification) {
  Print("unrouted", publisher, notification);
  return 1;
}

}  // namespace hxdemo
