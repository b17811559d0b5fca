// A pointer click on a push button's control through the platform's dispatch, until the host
// has received the push and the click; beside it the same chain with signal libraries and as
// plain virtual calls. Each runs in two modes (click_threads.h): in a process that never
// started a second thread, and beside idle worker threads.
#include <benchmark/benchmark.h>
#include <platform/command/QOBCleaner.h>

#include <memory>
#include <string>

#include "alloc_counter.h"
#include "chains.h"
#include "click_threads.h"
#include "world.h"

namespace {

// Every click must have reached the host twice: once as the push, once as the click.
void Check(benchmark::State& state, std::uint64_t pushes, std::uint64_t clicks) {
  const auto expected = static_cast<std::uint64_t>(state.iterations());
  if (pushes != expected || clicks != expected) state.SkipWithError("the host missed a click");
}

void PlatformClick(benchmark::State& state, ClickThreads threads) {
  if (!EnterThreadMode(state, threads)) return;
  BenchWorld world(1);
  QOBVidCtlButton* control = world.controls[0];
  control->DeliverPointerEvent(QOBVidPointerClick);  // warm-up
  world.host.pushes = world.host.clicks = 0;
  const std::uint64_t allocations = bench_alloc::Count();
  for (auto _ : state) control->DeliverPointerEvent(QOBVidPointerClick);
  state.counters["allocs_per_click"] = benchmark::Counter(
      static_cast<double>(bench_alloc::Count() - allocations), benchmark::Counter::kAvgIterations);
  Check(state, world.host.pushes, world.host.clicks);
  LeaveThreadMode(state, threads);
}

void ChainClick(benchmark::State& state, ClickThreads threads,
                std::unique_ptr<ClickChain> (*make)()) {
  if (!EnterThreadMode(state, threads)) return;
  const std::unique_ptr<ClickChain> chain = make();
  chain->Click();  // warm-up
  const std::uint64_t pushes = chain->Pushes(), clicks = chain->Clicks();
  const std::uint64_t allocations = bench_alloc::Count();
  for (auto _ : state) chain->Click();
  state.counters["allocs_per_click"] = benchmark::Counter(
      static_cast<double>(bench_alloc::Count() - allocations), benchmark::Counter::kAvgIterations);
  Check(state, chain->Pushes() - pushes, chain->Clicks() - clicks);
  LeaveThreadMode(state, threads);
}

}  // namespace

void RegisterClickBenchmarks(ClickThreads threads) {
  const std::string prefix =
      std::string("click/") + (threads == ClickThreads::kSingle ? "single/" : "workers/");
  const auto chain = [&](const char* name, std::unique_ptr<ClickChain> (*make)()) {
    benchmark::RegisterBenchmark((prefix + name).c_str(), ChainClick, threads, make);
  };
  benchmark::RegisterBenchmark((prefix + "platform_dispatch").c_str(), PlatformClick, threads);
  chain("floor_with_guarantees", &MakeFloorChain);
#ifdef HXNMRL_BENCH_HAVE_SIGC
  chain("libsigc++3", &MakeSigcChain);
#endif
#ifdef HXNMRL_BENCH_HAVE_BOOST
  chain("boost_signals2", &MakeBoostChain);
  chain("boost_signals2_track_foreign", &MakeBoostTrackedChain);
  chain("boost_signals2_dummy_mutex", &MakeBoostUnlockedChain);
#endif
#ifdef HXNMRL_BENCH_HAVE_QT
  chain(HXNMRL_BENCH_QT_NAME "_direct", &MakeQtChain);
#endif
  chain("direct_virtual_calls", &MakeDirectChain);
}
