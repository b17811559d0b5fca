// The control of the plain virtual-call chain: it calls the listeners of its table in turn.
#include "direct_chain.h"

#include "chains.h"

ClickChain::~ClickChain() = default;

namespace {
class DirectChain final : public ClickChain {
 public:
  DirectChain()
      : _host(MakeDirectHost(&_counts)),
        _button(MakeDirectButton(_host.get())),
        _listeners{_button->Reaction(0), _button->Reaction(1)} {}
  void Click() override {
    for (DirectControlListener* listener : _listeners) listener->OnControlClick(this);
  }
  std::uint64_t Pushes() const override { return _counts.pushes; }
  std::uint64_t Clicks() const override { return _counts.clicks; }

 private:
  DirectCounts _counts;
  std::unique_ptr<DirectButtonListener> _host;
  std::unique_ptr<DirectButton> _button;
  DirectControlListener* _listeners[2];
};
}  // namespace

std::unique_ptr<ClickChain> MakeDirectChain() { return std::make_unique<DirectChain>(); }
