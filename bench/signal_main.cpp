// The click against signal libraries, in a program of its own: no other benchmark may start a
// thread in its process first (click_threads.h). Runs the click group in a process that never
// started another thread, then again beside idle workers. Built twice: hxnmrl_signal_bench with
// libsigc++ 3, Boost.Signals2 and Qt 5; hxnmrl_signal_bench_qt6 with Qt 6, which cannot share a
// process with Qt 5. The platform's click is measured in each, so each ratio is of one process.
// Options of its own:
//   --hxnmrl_threads=single|workers|both   the modes to run (default both, single first); a
//                                 process of one mode may interleave its benchmarks at random;
//   --hxnmrl_medians=FILE         writes each benchmark's time per operation in ns to FILE, one
//                                 line each: NAME, a tab, the figure (or "-", a tab, the error);
//   --hxnmrl_memory_probe=KIND    a child's work for hxnmrl_bench's memory table (children.h).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "children.h"
#include "click_threads.h"

namespace {

struct Result {
  double nsPerOperation = 0.0;
  std::string error;  // empty: measured
};
std::map<std::string, Result> g_results;
std::vector<std::string> g_order;

// The console as usual; each benchmark's median (or its only run) kept for the medians file.
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (!median && run.run_type != Run::RT_Iteration) continue;
      const std::string name = run.run_name.str();
      if (g_results.count(name) == 0) g_order.push_back(name);
      Result& r = g_results[name];
      if (!median && _medians.count(name) != 0) continue;
      if (median) _medians[name] = true;
      r.error = run.error_occurred ? run.error_message : std::string();
      double ns = run.GetAdjustedRealTime();
      switch (run.time_unit) {
        case benchmark::kNanosecond:
          break;
        case benchmark::kMicrosecond:
          ns *= 1e3;
          break;
        case benchmark::kMillisecond:
          ns *= 1e6;
          break;
        case benchmark::kSecond:
          ns *= 1e9;
          break;
      }
      r.nsPerOperation = ns;
    }
    ConsoleReporter::ReportRuns(runs);
  }

 private:
  std::map<std::string, bool> _medians;
};

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--hxnmrl_memory_probe=", 22) == 0)
      return RunMemoryProbe(argv[i] + 22);
  }
  benchmark::Initialize(&argc, argv);
  std::string mediansPath;
  bool single = true, workers = true;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--hxnmrl_medians=", 17) == 0) {
      mediansPath = argv[i] + 17;
    } else if (std::strcmp(argv[i], "--hxnmrl_threads=single") == 0) {
      workers = false;
    } else if (std::strcmp(argv[i], "--hxnmrl_threads=workers") == 0) {
      single = false;
    } else if (std::strcmp(argv[i], "--hxnmrl_threads=both") == 0) {
      single = workers = true;
    } else {
      std::fprintf(stderr, "%s: unknown argument %s\n", argv[0], argv[i]);
      return 2;
    }
  }
  // Registration order is run order: every single-thread benchmark before the first worker.
  if (single) RegisterClickBenchmarks(ClickThreads::kSingle);
  if (workers) RegisterClickBenchmarks(ClickThreads::kWorkers);
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  if (!mediansPath.empty()) {
    std::ofstream file(mediansPath);
    for (const std::string& name : g_order) {
      const Result& r = g_results.at(name);
      if (r.error.empty()) {
        file << name << '\t' << r.nsPerOperation << '\n';
      } else {
        file << name << "\t-\t" << r.error << '\n';
      }
    }
    if (!file) {
      std::fprintf(stderr, "%s: cannot write %s\n", argv[0], mediansPath.c_str());
      return 1;
    }
  }
  return 0;
}
