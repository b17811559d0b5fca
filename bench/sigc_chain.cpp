// The click's chain with libsigc++ 3: signals on the control and the button, member slots.
#include <sigc++/sigc++.h>

#include "chains.h"

namespace {
// One Click() emits the control's signal; the button's two slots run in the order they were
// connected and re-emit it as push, then click, and the host counts one of each. Push must be
// connected before click to keep that order. The sender's pointer travels along at both levels.
class SigcButton;

class SigcHost : public sigc::trackable {
 public:
  void OnPush(SigcButton*) { ++pushes; }
  void OnClick(SigcButton*) { ++clicks; }
  std::uint64_t pushes = 0;
  std::uint64_t clicks = 0;
};

class SigcControl : public sigc::trackable {
 public:
  sigc::signal<void(SigcControl*)> clicked;
};

class SigcButton : public sigc::trackable {
 public:
  SigcButton() {
    control.clicked.connect(sigc::mem_fun(*this, &SigcButton::OnControlPush));
    control.clicked.connect(sigc::mem_fun(*this, &SigcButton::OnControlClick));
  }
  void OnControlPush(SigcControl*) { push.emit(this); }
  void OnControlClick(SigcControl*) { click.emit(this); }

  SigcControl control;
  sigc::signal<void(SigcButton*)> push;
  sigc::signal<void(SigcButton*)> click;
};

class SigcChain final : public ClickChain {
 public:
  SigcChain() {
    _button.push.connect(sigc::mem_fun(_host, &SigcHost::OnPush));
    _button.click.connect(sigc::mem_fun(_host, &SigcHost::OnClick));
  }
  void Click() override { _button.control.clicked.emit(&_button.control); }
  std::uint64_t Pushes() const override { return _host.pushes; }
  std::uint64_t Clicks() const override { return _host.clicks; }

 private:
  SigcHost _host;
  // Declared after the host, so destroyed before it: the button's signals are gone by the time the
  // object their slots call goes away.
  SigcButton _button;
};
}  // namespace

std::unique_ptr<ClickChain> MakeSigcChain() { return std::make_unique<SigcChain>(); }
