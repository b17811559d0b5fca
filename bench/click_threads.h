// The click benchmarks' two modes. libstdc++ makes its reference counts atomic, and glibc's
// malloc takes its arena locks, once a process has started a second thread, and neither goes
// back when the thread ends. So the signal peers run twice: in a process that never started
// another thread (checked before and after each benchmark), and beside idle worker threads,
// as in a host whose renderer or ray queries run pools of their own.
#pragma once

#include <benchmark/benchmark.h>

/// The process a click benchmark measures in.
enum class ClickThreads {
  kSingle,   ///< no thread besides the main one was ever started
  kWorkers,  ///< kIdleWorkers idle threads run beside the main one
};

/// Idle threads started, once, by the first benchmark in ClickThreads::kWorkers mode.
constexpr int kIdleWorkers = 3;

/// Before set-up: in kSingle mode, fails the benchmark (and returns false) unless the process
/// has one thread and never had another; in kWorkers mode starts the idle workers if none run
/// yet. Sets the label to the mode and the counter `threads` to the process's thread count.
bool EnterThreadMode(benchmark::State& state, ClickThreads threads);
/// After the timed loop: fails the benchmark if the mode no longer holds (a thread was started
/// meanwhile, or a worker ended).
void LeaveThreadMode(benchmark::State& state, ClickThreads threads);

/// Registers the click group as click/single/NAME or click/workers/NAME.
void RegisterClickBenchmarks(ClickThreads threads);
