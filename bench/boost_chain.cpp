// The click's chain with Boost.Signals2 (default, thread-safe signals): member slots.
#include <boost/signals2/signal.hpp>

#include "chains.h"

namespace {
class BoostButton;

class BoostHost {
 public:
  void OnPush(BoostButton*) { ++pushes; }
  void OnClick(BoostButton*) { ++clicks; }
  std::uint64_t pushes = 0;
  std::uint64_t clicks = 0;
};

class BoostControl {
 public:
  boost::signals2::signal<void(BoostControl*)> clicked;
};

class BoostButton {
 public:
  BoostButton() {
    control.clicked.connect([this](BoostControl* from) { OnControlPush(from); });
    control.clicked.connect([this](BoostControl* from) { OnControlClick(from); });
  }
  void OnControlPush(BoostControl*) { push(this); }
  void OnControlClick(BoostControl*) { click(this); }

  BoostControl control;
  boost::signals2::signal<void(BoostButton*)> push;
  boost::signals2::signal<void(BoostButton*)> click;
};

class BoostChain final : public ClickChain {
 public:
  BoostChain() {
    _button.push.connect([this](BoostButton* from) { _host.OnPush(from); });
    _button.click.connect([this](BoostButton* from) { _host.OnClick(from); });
  }
  void Click() override { _button.control.clicked(&_button.control); }
  std::uint64_t Pushes() const override { return _host.pushes; }
  std::uint64_t Clicks() const override { return _host.clicks; }

 private:
  BoostHost _host;
  BoostButton _button;
};
}  // namespace

std::unique_ptr<ClickChain> MakeBoostChain() { return std::make_unique<BoostChain>(); }
