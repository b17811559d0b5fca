// The click's chain with Boost.Signals2, three ways: default (thread-safe) signals with lambda
// slots that capture raw pointers; the same with every slot tracking its receiver through
// track_foreign, the lifetime guarantee the platform gives (a destroyed receiver is never
// called); and signals with dummy_mutex, no locking.
#include <boost/signals2/dummy_mutex.hpp>
#include <boost/signals2/signal.hpp>
#include <boost/signals2/signal_type.hpp>

#include "chains.h"

namespace {

template <typename Argument>
using DefaultSignal = boost::signals2::signal<void(Argument*)>;

template <typename Argument>
using UnlockedSignal = typename boost::signals2::signal_type<
    void(Argument*), boost::signals2::keywords::mutex_type<boost::signals2::dummy_mutex>>::type;

template <template <typename> class Signal>
struct Parts {
  struct Button;

  struct Host {
    void OnPush(Button*) { ++pushes; }
    void OnClick(Button*) { ++clicks; }
    std::uint64_t pushes = 0;
    std::uint64_t clicks = 0;
  };

  struct Control {
    Signal<Control> clicked;
  };

  struct Button {
    void OnControlPush(Control*) { push(this); }
    void OnControlClick(Control*) { click(this); }
    Control control;
    Signal<Button> push;
    Signal<Button> click;
  };
};

// Connects `call` to `signal`; with `tracked`, the slot tracks `receiver`, so the signal drops
// it once the receiver is gone and holds the receiver alive while it runs.
template <typename Sig, typename Call, typename Receiver>
void Connect(Sig& signal, Call call, const std::shared_ptr<Receiver>& receiver, bool tracked) {
  typename Sig::slot_type slot(call);
  if (tracked) slot.track_foreign(std::weak_ptr<Receiver>(receiver));
  signal.connect(slot);
}

template <template <typename> class Signal>
class BoostChain final : public ClickChain {
  using Host = typename Parts<Signal>::Host;
  using Button = typename Parts<Signal>::Button;
  using Control = typename Parts<Signal>::Control;

 public:
  explicit BoostChain(bool tracked)
      : _host(std::make_shared<Host>()), _button(std::make_shared<Button>()) {
    Button* button = _button.get();
    Host* host = _host.get();
    Connect(
        button->control.clicked, [button](Control* from) { button->OnControlPush(from); }, _button,
        tracked);
    Connect(
        button->control.clicked, [button](Control* from) { button->OnControlClick(from); }, _button,
        tracked);
    Connect(
        button->push, [host](Button* from) { host->OnPush(from); }, _host, tracked);
    Connect(
        button->click, [host](Button* from) { host->OnClick(from); }, _host, tracked);
  }
  void Click() override { _button->control.clicked(&_button->control); }
  std::uint64_t Pushes() const override { return _host->pushes; }
  std::uint64_t Clicks() const override { return _host->clicks; }

 private:
  std::shared_ptr<Host> _host;
  std::shared_ptr<Button> _button;
};
}  // namespace

std::unique_ptr<ClickChain> MakeBoostChain() {
  return std::make_unique<BoostChain<DefaultSignal>>(false);
}
std::unique_ptr<ClickChain> MakeBoostTrackedChain() {
  return std::make_unique<BoostChain<DefaultSignal>>(true);
}
std::unique_ptr<ClickChain> MakeBoostUnlockedChain() {
  return std::make_unique<BoostChain<UnlockedSignal>>(false);
}
