// The push button's shape with Boost.Signals2 (default signals, slots capturing raw pointers),
// for the memory comparison.
#include <boost/signals2/signal.hpp>
#include <vector>

#include "peer_widgets.h"

namespace {
using Signal = boost::signals2::signal<void()>;

// Each widget is a button with its own control: the control's four signals run slots that emit the
// button's signals, and pushed and clicked go on to one host shared by all widgets. That makes 11
// signals and 7 connections per widget, which live until the Widgets object is destroyed.
struct Control {
  Signal clicked, entered, movedOver, left;
};

struct Host {
  void OnPush() {}
  void OnClick() {}
};

struct Button {
  // The slots capture this, so a Button must keep its address; Widgets holds each one through a
  // unique_ptr.
  Button() {
    control.clicked.connect([this] { pushed(); });
    control.clicked.connect([this] { clicked(); });
    control.entered.connect([this] { entered(); });
    control.movedOver.connect([this] { movedOver(); });
    control.left.connect([this] { left(); });
  }
  Control control;
  Signal pushed, clicked, entered, movedOver, left, disappeared, transparencyChanged;
};

class Widgets final : public PeerWidgets {
 public:
  // Up to `capacity` widgets, the vector does not reallocate, so its growth adds no heap blocks
  // while widgets are added.
  explicit Widgets(int capacity) { _buttons.reserve(static_cast<std::size_t>(capacity)); }
  void Add() override {
    auto button = std::make_unique<Button>();
    Host* host = &_host;
    button->pushed.connect([host] { host->OnPush(); });
    button->clicked.connect([host] { host->OnClick(); });
    _buttons.push_back(std::move(button));
  }

 private:
  // Declared before the buttons and so destroyed after them, which keeps the slots' host pointer
  // valid.
  Host _host;
  std::vector<std::unique_ptr<Button>> _buttons;
};
}  // namespace

std::unique_ptr<PeerWidgets> MakeBoostWidgets(int capacity) {
  return std::make_unique<Widgets>(capacity);
}
