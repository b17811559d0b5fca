// The button of the plain virtual-call chain: two reactions that call its host.
#include "direct_chain.h"

// The header only declares these destructors, so the classes derived from the interfaces need
// these definitions to link.
DirectControlListener::~DirectControlListener() = default;
DirectButtonListener::~DirectButtonListener() = default;
DirectButton::~DirectButton() = default;

namespace {
// Owns both listeners as members, so the pointers from Reaction are valid only while the button
// lives. The host is borrowed and must outlive the last click.
class Button final : public DirectButton {
 public:
  explicit Button(DirectButtonListener* host) : _host(host) {}
  DirectControlListener* Reaction(int index) override {
    // Any index but 0 gives the re-send. The cast supplies the common type that the two unrelated
    // classes lack.
    return index == 0 ? static_cast<DirectControlListener*>(&_push) : &_resend;
  }

 private:
  class Push final : public DirectControlListener {
   public:
    explicit Push(Button* button) : _button(button) {}
    void OnControlClick(void*) override { _button->_host->OnPush(_button); }

   private:
    Button* _button;
  };
  class Resend final : public DirectControlListener {
   public:
    explicit Resend(Button* button) : _button(button) {}
    void OnControlClick(void*) override { _button->_host->OnClick(_button); }

   private:
    Button* _button;
  };
  DirectButtonListener* _host;
  Push _push{this};
  Resend _resend{this};
};
}  // namespace

std::unique_ptr<DirectButton> MakeDirectButton(DirectButtonListener* host) {
  return std::make_unique<Button>(host);
}
