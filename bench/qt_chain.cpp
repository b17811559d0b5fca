// The click's chain with Qt 5: direct connections between member signals and slots.
#include "chains.h"
#include "qt_chain_objects.h"

// Carries a click from a control through a button to a host that counts it. Both slots hang on the
// control's one signal, and Qt runs them in the order they were connected, so push reaches the
// host before click. Direct connections make each emission a nested call, so the counters are up
// to date when Click returns, without an event loop.
QtBenchButton::QtBenchButton() {
  connect(&control, &QtBenchControl::clicked, this, &QtBenchButton::OnControlPush,
          Qt::DirectConnection);
  connect(&control, &QtBenchControl::clicked, this, &QtBenchButton::OnControlClick,
          Qt::DirectConnection);
}
void QtBenchButton::OnControlPush(QtBenchControl*) { Q_EMIT push(this); }
void QtBenchButton::OnControlClick(QtBenchControl*) { Q_EMIT click(this); }

void QtBenchHost::OnPush(QtBenchButton*) { ++pushes; }
void QtBenchHost::OnClick(QtBenchButton*) { ++clicks; }

namespace {
class QtChain final : public ClickChain {
 public:
  QtChain() {
    QObject::connect(&_button, &QtBenchButton::push, &_host, &QtBenchHost::OnPush,
                     Qt::DirectConnection);
    QObject::connect(&_button, &QtBenchButton::click, &_host, &QtBenchHost::OnClick,
                     Qt::DirectConnection);
  }
  // One emission raises both counters by one.
  void Click() override { Q_EMIT _button.control.clicked(&_button.control); }
  std::uint64_t Pushes() const override { return _host.pushes; }
  std::uint64_t Clicks() const override { return _host.clicks; }

 private:
  // Declared first, so it is destroyed after the button that signals to it.
  QtBenchHost _host;
  QtBenchButton _button;
};
}  // namespace

std::unique_ptr<ClickChain> MakeQtChain() { return std::make_unique<QtChain>(); }
