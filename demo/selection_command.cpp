// The host command's panel: creation, notification registrations, reactions, closing.
#include "selection_command.h"

#include <platform/command/QOBNotification.h>

#include <algorithm>

namespace hxdemo {

namespace {
constexpr unsigned char kYes = 1;
constexpr unsigned char kNo = 0;
}  // namespace

const std::vector<PanelButton>& PanelButtons() {
  static const std::vector<PanelButton> buttons = {
      {"Edges", "Edges", "Pick edges", "edges.png", QOBMathPoint2Df(-150.0f, -60.0f)},
      {"Faces", "Faces", "Pick faces", "faces.png", QOBMathPoint2Df(40.0f, -70.0f)},
      {"HideFaces", "Hide faces", "Hide the Faces button", "hide-faces.png",
       QOBMathPoint2Df(40.0f, -60.0f)},
      {"Done", "Done", "Close the panel", "done.png", QOBMathPoint2Df(30.0f, 30.0f)},
  };
  return buttons;
}

SelectionCommand::SelectionCommand(std::ostream& trace,
                                   const std::map<std::string, std::string>& textures)
    : QOBCommand(nullptr, "SelectionCommand"), _trace(trace), _textures(textures) {}

SelectionCommand::~SelectionCommand() { Close(); }

void SelectionCommand::Open(const std::vector<QOBMathPoint>& anchors) {
  if (IsOpen()) return;
  using Method = QOBAnalyseNotificationMethod;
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
}

void SelectionCommand::Close() {
  // The list is emptied first: a button's destruction request must not find itself in it.
  std::vector<HXNMrl3DImmersivePushButton*> closing;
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

void SelectionCommand::OnPush(QOBCommand* publisher, QOBNotification* notification, void*) {
  Print("notify", publisher, notification);
  const QOBString& name = publisher->GetName();
  if (name == "Edges" || name == "Faces") {
    _filter = name == "Edges" ? "edges" : "faces";
    _trace << "  react " << name.ConvertToChar() << ": the selection now picks " << _filter << "\n";
  } else if (name == "HideFaces") {
    HXNMrl3DImmersivePushButton* faces = Find("Faces");
    auto* self = static_cast<HXNMrl3DImmersivePushButton*>(publisher);
    if (faces == nullptr) return;
    const bool hide = faces->GetVisibility() == 1;
    faces->SetVisibility(hide ? kNo : kYes, kYes);
    self->SetLabel(hide ? "Show faces" : "Hide faces");
    self->SetTooltip(hide ? "Show the Faces button again" : "Hide the Faces button");
    _trace << "  react HideFaces: Faces " << (hide ? "hidden" : "shown again") << "\n";
  } else if (name == "Done") {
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
