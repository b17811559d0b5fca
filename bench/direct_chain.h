// The click's chain as plain virtual calls: the parts, defined apart from their callers.
#pragma once

#include <cstdint>

class DirectButton;

/// What the control calls on a click.
class DirectControlListener {
 public:
  virtual ~DirectControlListener();
  virtual void OnControlClick(void* control) = 0;
};

/// What the button calls on its host.
class DirectButtonListener {
 public:
  virtual ~DirectButtonListener();
  virtual void OnPush(DirectButton* button) = 0;
  virtual void OnClick(DirectButton* button) = 0;
};

/// The button's two reactions to the control's click: one sends the push, one re-sends the
/// click.
class DirectButton {
 public:
  explicit DirectButton(DirectButtonListener* host);
  DirectControlListener* PushSlot();
  DirectControlListener* ClickSlot();

 private:
  class Push final : public DirectControlListener {
   public:
    explicit Push(DirectButton* button) : _button(button) {}
    void OnControlClick(void* control) override;

   private:
    DirectButton* _button;
  };
  class Resend final : public DirectControlListener {
   public:
    explicit Resend(DirectButton* button) : _button(button) {}
    void OnControlClick(void* control) override;

   private:
    DirectButton* _button;
  };
  DirectButtonListener* _host;
  Push _push{this};
  Resend _resend{this};
};

/// The host: counts.
class DirectHost final : public DirectButtonListener {
 public:
  void OnPush(DirectButton* button) override;
  void OnClick(DirectButton* button) override;
  std::uint64_t pushes = 0;
  std::uint64_t clicks = 0;
};
