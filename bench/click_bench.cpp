// A pointer click on a push button's control through the platform's dispatch, until the host
// has received the push and the click; beside it the same chain with signal libraries and as
// plain virtual calls.
#include <benchmark/benchmark.h>
#include <platform/command/QOBCleaner.h>

#include <memory>

#include "alloc_counter.h"
#include "benches.h"
#include "chains.h"
#include "world.h"

namespace {

// Every click must have reached the host twice: once as the push, once as the click.
void Check(benchmark::State& state, std::uint64_t pushes, std::uint64_t clicks) {
  const auto expected = static_cast<std::uint64_t>(state.iterations());
  if (pushes != expected || clicks != expected) state.SkipWithError("the host missed a click");
}

void PlatformClick(benchmark::State& state) {
  BenchWorld world(1);
  QOBVidCtlButton* control = world.controls[0];
  control->DeliverPointerEvent(QOBVidPointerClick);  // warm-up
  world.host.pushes = world.host.clicks = 0;
  const std::uint64_t allocations = bench_alloc::Count();
  for (auto _ : state) control->DeliverPointerEvent(QOBVidPointerClick);
  state.counters["allocs_per_click"] = benchmark::Counter(
      static_cast<double>(bench_alloc::Count() - allocations), benchmark::Counter::kAvgIterations);
  Check(state, world.host.pushes, world.host.clicks);
}

void ChainClick(benchmark::State& state, std::unique_ptr<ClickChain> (*make)()) {
  const std::unique_ptr<ClickChain> chain = make();
  chain->Click();  // warm-up
  const std::uint64_t pushes = chain->Pushes(), clicks = chain->Clicks();
  const std::uint64_t allocations = bench_alloc::Count();
  for (auto _ : state) chain->Click();
  state.counters["allocs_per_click"] = benchmark::Counter(
      static_cast<double>(bench_alloc::Count() - allocations), benchmark::Counter::kAvgIterations);
  Check(state, chain->Pushes() - pushes, chain->Clicks() - clicks);
}

}  // namespace

void RegisterClickBenchmarks() {
  benchmark::RegisterBenchmark("click/platform_dispatch", PlatformClick);
  benchmark::RegisterBenchmark("click/floor_with_guarantees", ChainClick, &MakeFloorChain);
#ifdef HXNMRL_BENCH_HAVE_SIGC
  benchmark::RegisterBenchmark("click/libsigc++3", ChainClick, &MakeSigcChain);
#endif
#ifdef HXNMRL_BENCH_HAVE_BOOST
  benchmark::RegisterBenchmark("click/boost_signals2", ChainClick, &MakeBoostChain);
  benchmark::RegisterBenchmark("click/boost_signals2_track_foreign", ChainClick,
                               &MakeBoostTrackedChain);
  benchmark::RegisterBenchmark("click/boost_signals2_dummy_mutex", ChainClick,
                               &MakeBoostUnlockedChain);
#endif
#ifdef HXNMRL_BENCH_HAVE_QT
  benchmark::RegisterBenchmark("click/qt5_direct", ChainClick, &MakeQtChain);
#endif
  benchmark::RegisterBenchmark("click/direct_virtual_calls", ChainClick, &MakeDirectChain);
}
