// The control of the plain virtual-call chain: it calls its two listeners in turn.
#include "direct_chain.h"

#include "chains.h"

ClickChain::~ClickChain() = default;

namespace {
class DirectChain final : public ClickChain {
 public:
  DirectChain() : _listeners{_button.PushSlot(), _button.ClickSlot()} {}
  void Click() override {
    for (DirectControlListener* listener : _listeners) listener->OnControlClick(this);
  }
  std::uint64_t Pushes() const override { return _host.pushes; }
  std::uint64_t Clicks() const override { return _host.clicks; }

 private:
  DirectHost _host;
  DirectButton _button{&_host};
  DirectControlListener* _listeners[2];
};
}  // namespace

std::unique_ptr<ClickChain> MakeDirectChain() { return std::make_unique<DirectChain>(); }
