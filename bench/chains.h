// The click's chain of reactions written with other means: the control's signal, the button's
// two slots (one emits the button's push signal, one re-emits the click), and the host's two
// slots, which count. Each chain lives in its own source, so the optimiser sees no more of it
// than of the platform's.
#pragma once

#include <cstdint>
#include <memory>

/// One control, one button, one host, connected; Click() is the control's click.
class ClickChain {
 public:
  virtual ~ClickChain();
  virtual void Click() = 0;
  virtual std::uint64_t Pushes() const = 0;
  virtual std::uint64_t Clicks() const = 0;
};

/// Three indexed dispatches with the platform's re-entrancy guarantees: the click's floor.
std::unique_ptr<ClickChain> MakeFloorChain();
/// The same with `widgets` widgets under one host, built one after the other; Click() clicks
/// them in turn.
std::unique_ptr<ClickChain> MakeFloorChainInTurn(int widgets);
/// Plain virtual calls: the limit.
std::unique_ptr<ClickChain> MakeDirectChain();
#ifdef HXNMRL_BENCH_HAVE_SIGC
std::unique_ptr<ClickChain> MakeSigcChain();
#endif
#ifdef HXNMRL_BENCH_HAVE_BOOST
/// Default signals, slots capturing raw pointers.
std::unique_ptr<ClickChain> MakeBoostChain();
/// Default signals, every slot tracking its receiver (track_foreign).
std::unique_ptr<ClickChain> MakeBoostTrackedChain();
/// Signals with dummy_mutex.
std::unique_ptr<ClickChain> MakeBoostUnlockedChain();
#endif
#ifdef HXNMRL_BENCH_HAVE_QT
std::unique_ptr<ClickChain> MakeQtChain();
#endif
