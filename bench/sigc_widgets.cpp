// The push button's shape with libsigc++ 3, for the memory comparison.
#include <sigc++/sigc++.h>

#include <vector>

#include "peer_widgets.h"

namespace {
// Builds buttons that relay five control signals to signals of their own, and keeps them alive in
// a list under one shared host. Add() connects the host to pushed and clicked alone, so the other
// button signals exist without a listener and count only by their size.
struct Control {
  sigc::signal<void()> clicked, entered, movedOver, left;
};

struct Host : sigc::trackable {
  void OnPush() {}
  void OnClick() {}
};

struct Button : sigc::trackable {
  Button() {
    control.clicked.connect(sigc::mem_fun(*this, &Button::OnControlPush));
    control.clicked.connect(sigc::mem_fun(*this, &Button::OnControlClick));
    control.entered.connect(sigc::mem_fun(*this, &Button::OnControlEntry));
    control.movedOver.connect(sigc::mem_fun(*this, &Button::OnControlMoveOver));
    control.left.connect(sigc::mem_fun(*this, &Button::OnControlLeave));
  }
  void OnControlPush() { pushed.emit(); }
  void OnControlClick() { clicked.emit(); }
  void OnControlEntry() { entered.emit(); }
  void OnControlMoveOver() { movedOver.emit(); }
  void OnControlLeave() { left.emit(); }

  Control control;
  sigc::signal<void()> pushed, clicked, entered, movedOver, left, disappeared, transparencyChanged;
};

class Widgets final : public PeerWidgets {
 public:
  explicit Widgets(int capacity) { _buttons.reserve(static_cast<std::size_t>(capacity)); }
  void Add() override {
    // On the heap because the slots hold the button's address: growth of the vector moves the
    // pointers, never the buttons.
    auto button = std::make_unique<Button>();
    button->pushed.connect(sigc::mem_fun(_host, &Host::OnPush));
    button->clicked.connect(sigc::mem_fun(_host, &Host::OnClick));
    _buttons.push_back(std::move(button));
  }

 private:
  // Declared before the buttons so that it outlives them and the slots that point to it.
  Host _host;
  std::vector<std::unique_ptr<Button>> _buttons;
};
}  // namespace

std::unique_ptr<PeerWidgets> MakeSigcWidgets(int capacity) {
  return std::make_unique<Widgets>(capacity);
}
