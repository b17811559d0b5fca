// The benchmark program: runs every group but the click in one process, then the measurements
// that need a process of their own (children.h), the click against signal libraries among them,
// then prints each goal with its ratio, the machine line and the memory breakdown. Options of
// its own:
//   --hxnmrl_summary=FILE    also writes that summary to FILE as Markdown (the children's files
//                            go next to it, in children/);
//   --hxnmrl_children=0|1    runs the children or not; by default the signal programs run
//                            unless --benchmark_list_tests is given (a --benchmark_filter is
//                            passed on to them), the others only when neither is given;
//   --hxnmrl_medians=FILE    writes each benchmark's time per operation in ns to FILE;
//   --hxnmrl_miss_probe=OP:N, --hxnmrl_memory_probe=KIND: a child's work (children.h).
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "benches.h"
#include "children.h"
#include "memory_report.h"

namespace {

// The memory benchmark fills this through SetMemoryReport while it runs, and Summary reads it
// afterwards. It stays empty when a filter leaves that benchmark out, and the memory section is
// then a bare heading.
std::string g_memoryReport;

// What is kept of one benchmark, under its run name. A failed run is stored too, so that Figure
// can print its error while Find hides it from the ratios.
struct Result {
  double nsPerOperation = 0.0;  // real time per operation (an iteration may hold several)
  bool failed = false;
  std::string error;
  std::map<std::string, double> counters;
};
// Keyed by the run name, which has no suffix for the aggregate, so the repetitions and their
// median share one entry and the later report overwrites the earlier.
std::map<std::string, Result> g_results;
std::set<std::string> g_medians;   // results taken from a median
// Needed beside the map, which sorts by name and so loses the order of the run.
std::vector<std::string> g_order;  // names in the order they ran
std::string g_machine;

// The library reports a time in the unit chosen for each benchmark, so figures must pass through
// here before they can be compared: 2.5 in microseconds becomes 2500.
double ToNanoseconds(double value, benchmark::TimeUnit unit) {
  switch (unit) {
    case benchmark::kNanosecond:
      return value;
    case benchmark::kMicrosecond:
      return value * 1e3;
    case benchmark::kMillisecond:
      return value * 1e6;
    case benchmark::kSecond:
      return value * 1e9;
  }
  return value;
}

// The console output as usual, and each result kept for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  // Colour only on a terminal, so that output sent to a file or a pipe holds no escape codes.
  SummaryReporter() : ConsoleReporter(isatty(STDOUT_FILENO) != 0 ? OO_ColorTabular : OO_Tabular) {}

  // Builds the machine text for the summary, then lets the base class print its own. The base's
  // result must be passed on, because the library runs no benchmark when it is false.
  bool ReportContext(const Context& context) override {
    const benchmark::CPUInfo& cpu = context.cpu_info;
    std::ostringstream out;
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, "Run on (%d X %.2f MHz CPU s)", cpu.num_cpus,
                  cpu.cycles_per_second / 1e6);
    out << buffer << "\nCPU Caches:\n";
    for (const benchmark::CPUInfo::CacheInfo& cache : cpu.caches) {
      out << "  L" << cache.level << ' ' << cache.type << ' ' << cache.size / 1024 << " KiB";
      // num_sharing is the number of logical CPUs on one cache, so the quotient is the number of
      // such caches: 16 CPUs with 2 to a cache give "(x8)". The test for zero prevents a division
      // by zero.
      if (cache.num_sharing != 0) out << " (x" << cpu.num_cpus / cache.num_sharing << ')';
      out << '\n';
    }
    if (!cpu.load_avg.empty()) {
      out << "Load Average: ";
      for (std::size_t i = 0; i < cpu.load_avg.size(); ++i) {
        std::snprintf(buffer, sizeof buffer, "%s%.2f", i == 0 ? "" : ", ", cpu.load_avg[i]);
        out << buffer;
      }
      out << '\n';
    }
    if (cpu.scaling == benchmark::CPUInfo::ENABLED) out << "CPU scaling is enabled\n";
    g_machine = out.str();
    return ConsoleReporter::ReportContext(context);
  }

  // May be called several times for one benchmark: with repetitions the single runs arrive first
  // and the aggregates after them. Each accepted run replaces the entry of its name, so the median
  // is what remains.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // With repetitions the median stands for the benchmark; without, the single run.
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      // Drops the other aggregates, such as mean and standard deviation, which would otherwise
      // overwrite the entry under the same name.
      if (!median && run.run_type != Run::RT_Iteration) continue;
      const std::string name = run.run_name.str();
      // Once a median is stored, a single run of the same name may not replace it.
      if (!median && g_medians.count(name) != 0) continue;
      if (median) g_medians.insert(name);
      // Must come before the lookup below: operator[] creates the entry, after which the count
      // would no longer be zero and the name would never reach g_order.
      if (g_results.count(name) == 0) g_order.push_back(name);
      Result& r = g_results[name];
      // The entry may still hold the counters of an earlier repetition.
      r.counters.clear();
      double operations = 1.0;
      for (const auto& [key, counter] : run.counters) {
        r.counters[key] = counter.value;
        // An iteration of 50 us that holds 1,000 operations gives 50 ns per operation. Without a
        // positive counter the divisor stays 1.
        if (key == "ops_per_iteration" && counter.value > 0.0) operations = counter.value;
      }
      r.nsPerOperation = ToNanoseconds(run.GetAdjustedRealTime(), run.time_unit) / operations;
      r.failed = run.error_occurred;
      r.error = run.error_message;
    }
    // The base class gets the full list, including the runs skipped above, so the console loses
    // nothing.
    ConsoleReporter::ReportRuns(runs);
  }
};

// Null for a name that never ran and for one that failed, so a caller has one test to make before
// using the time. The pointer leads into g_results and is not owned by the caller.
const Result* Find(const std::string& name) {
  const auto it = g_results.find(name);
  return it == g_results.end() || it->second.failed ? nullptr : &it->second;
}

// The format must take exactly one double; text beyond 63 characters is cut.
std::string Format(double value, const char* format) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

// Picks the unit by size: 9.5 gives "9.50 ns", 1234 gives "1.23 us" and 2,500,000 gives "2.50 ms".
std::string Nanoseconds(double ns) {
  if (ns < 10.0) return Format(ns, "%.2f ns");
  if (ns < 1000.0) return Format(ns, "%.1f ns");
  if (ns < 1e6) return Format(ns / 1e3, "%.2f us");
  return Format(ns / 1e6, "%.2f ms");
}

// One row of the goal table. Both names must match the run names exactly, or the row reads "not
// measured".
struct Goal {
  std::string what;
  std::string numerator;
  std::string denominator;
  std::string goal;                     // as shown
  std::function<bool(double)> reached;  // on the ratio numerator / denominator; empty: no goal
};

// Unlike Find, tells a benchmark that never ran from one that failed, since the reader of the
// table needs the difference.
std::string Figure(const std::string& name) {
  const auto it = g_results.find(name);
  if (it == g_results.end()) return "not measured";
  if (it->second.failed) return "failed: " + it->second.error;
  return Nanoseconds(it->second.nsPerOperation);
}

// Puts the Markdown together from the globals, so it must run after the benchmarks. The child
// sections come in as finished text with their own headings.
std::string Summary(const std::vector<std::string>& absent, const std::string& childSections) {
  std::ostringstream out;
  out << "| benchmark | per operation |\n| --- | ---: |\n";
  for (const std::string& name : g_order) {
    const Result& result = g_results.at(name);
    // The time of a memory benchmark says nothing useful here; its result is the report printed
    // further down. Searching from position 0 makes this a test of the prefix.
    if (name.rfind("memory/", 0) == 0) continue;
    const bool perWidget = result.counters.count("ops_per_iteration") != 0 &&
                           result.counters.at("ops_per_iteration") > 1.0;
    out << "| " << name << (perWidget ? " (per widget)" : "") << " | " << Figure(name) << " |\n";
  }

  // The returned test holds its limit by value, so it stays valid inside the goals. The limit
  // itself counts as met: 1.2 passes "<= 1.2", whereas 1.0 fails the strict test below.
  const auto ratio = [](double limit, bool atMost) {
    return [limit, atMost](double r) { return atMost ? r <= limit : r >= limit; };
  };
  const auto below = [](double r) { return r < 1.0; };
  std::vector<Goal> goals = {
      {"ClassName vs floor of an exported call", "identity/ClassName",
       "identity/floor_exported_call", "<= 1.2", ratio(1.2, true)},
      {"IsA vs floor of a virtual call", "identity/IsA", "identity/floor_virtual_call", "<= 1.2",
       ratio(1.2, true)},
      {"IsAKindOf(\"QOBBaseUnknown\") vs dynamic_cast<QOBCommand*>",
       "identity/IsAKindOf_QOBBaseUnknown", "identity/dynamic_cast_QOBCommand", "<= 1",
       ratio(1.0, true)},
      {"IsAKindOf(\"QOBCommand\") vs dynamic_cast<QOBCommand*>", "identity/IsAKindOf_QOBCommand",
       "identity/dynamic_cast_QOBCommand", "<= 1", ratio(1.0, true)},
      {"IsAKindOf(not a base) vs failing dynamic_cast", "identity/IsAKindOf_not_a_base",
       "identity/dynamic_cast_failing", "<= 1", ratio(1.0, true)},
      {"IsA vs Qt 5 metaObject()->className()", "identity/IsA", "identity/qt5_className", "< 1",
       below},
      {"IsAKindOf(deepest base) vs Qt 5 inherits(\"QObject\")", "identity/IsAKindOf_QOBBaseUnknown",
       "identity/qt5_inherits_QObject", "< 1", below},
      {"IsAKindOf(\"QOBCommand\") vs Qt 5 inherits() at the same depth",
       "identity/IsAKindOf_QOBCommand", "identity/qt5_inherits_QtIdCommand", "< 1", below},
      {"IsAKindOf(not a base) vs Qt 5 inherits(not a base)", "identity/IsAKindOf_not_a_base",
       "identity/qt5_inherits_not_a_base", "< 1", below},
      {"IsAKindOf(\"QOBCommand\") vs Qt 5 qobject_cast at the same depth",
       "identity/IsAKindOf_QOBCommand", "identity/qt5_qobject_cast_QtIdCommand", "< 1", below},
      {"IsAKindOf(not a base) vs Qt 5 failing qobject_cast", "identity/IsAKindOf_not_a_base",
       "identity/qt5_qobject_cast_failing", "< 1", below},
  };
  goals.push_back({"hit test with opaque hits, through a hole, vs whole rectangles",
                   "pointer/hit_test_opaque_through_the_hole", "pointer/hit_test_whole_rectangles",
                   "<= 1.2", ratio(1.2, true)});
  // Both sides are times per operation, so the limit lets one operation cost at most half as much
  // again when N grows a hundredfold.
  for (const char* op : {"click", "set_anchor_refresh", "build_destroy", "camera_orbit"}) {
    goals.push_back({std::string("scale ") + op + ": N=100000 vs N=1000",
                     std::string("scale/") + op + "/100000", std::string("scale/") + op + "/1000",
                     "<= 1.5", ratio(1.5, true)});
  }
  for (const char* n : {"10", "1000", "100000"}) {
    goals.push_back({std::string("camera change vs projection loop, per widget, N=") + n,
                     std::string("scale/camera_orbit/") + n,
                     std::string("scale/projection_loop/") + n, "<= 3", ratio(3.0, true)});
  }

  out << "\n| goal | figure | against | ratio | goal | met |\n| --- | ---: | ---: | ---: | :---: "
         "| :---: |\n";
  for (const Goal& g : goals) {
    const Result* a = Find(g.numerator);
    const Result* b = Find(g.denominator);
    std::string ratioText = "-", met = "not measured";
    // A ratio needs two successful results and a divisor above zero; otherwise the row keeps "-"
    // and "not measured", with each side's own figure still shown.
    if (a != nullptr && b != nullptr && b->nsPerOperation > 0.0) {
      const double r = a->nsPerOperation / b->nsPerOperation;
      ratioText = Format(r, r < 10.0 ? "%.2f" : "%.1f");
      // An empty function must be caught first, because calling it would throw.
      met = !g.reached ? "no goal" : g.reached(r) ? "yes" : "**no**";
    }
    out << "| " << g.what << " | " << Figure(g.numerator) << " | " << Figure(g.denominator) << " | "
        << ratioText << " | " << g.goal << " | " << met << " |\n";
  }
  if (!absent.empty()) {
    out << "\nNot measured (package absent):";
    for (const std::string& a : absent) out << ' ' << a << ';';
    out << '\n';
  }
  out << childSections;
  out << "\n## Memory\n\n" << GetMemoryReport();
  out << "\n## Machine\n\n```\n" << g_machine << "```\n";
  return out.str();
}

}  // namespace

// Outside the unnamed namespace because the memory benchmark calls it from another source file. A
// later call replaces the earlier text.
void SetMemoryReport(const std::string& text) { g_memoryReport = text; }
const std::string& GetMemoryReport() { return g_memoryReport; }

// Apart from a child's work, returns 2 for an unknown argument, 1 when an output file cannot be
// written and 0 otherwise. A missed goal or a failed benchmark shows only in the summary and does
// not change the exit code.
int main(int argc, char** argv) {
  std::vector<std::string> absent;
#ifndef HXNMRL_BENCH_HAVE_SIGC
  absent.push_back("libsigc++ 3 (libsigc++-3.0-dev)");
#endif
#ifndef HXNMRL_BENCH_HAVE_BOOST
  absent.push_back("Boost.Signals2 (libboost-dev)");
#endif
#ifndef HXNMRL_BENCH_HAVE_QT
  absent.push_back("Qt 5 (qtbase5-dev)");
#endif
  for (const std::string& a : absent)
    std::fprintf(stderr, "hxnmrl_bench: peer skipped, not built in: %s\n", a.c_str());

  // A child's work needs no benchmark.
  for (int i = 1; i < argc; ++i) {
    // The number is the length of the prefix, so the same offset finds the value after the equals
    // sign. It must change together with the option's name.
    if (std::strncmp(argv[i], "--hxnmrl_miss_probe=", 20) == 0) return RunMissProbe(argv[i] + 20);
    if (std::strncmp(argv[i], "--hxnmrl_memory_probe=", 22) == 0)
      return RunMemoryProbe(argv[i] + 22);
  }
  bool children = true, signalChildren = true;
  std::vector<std::string> timingFlags;  // passed on to the huge-page run
  std::vector<std::string> signalFlags;  // passed on to the signal programs
  // This scan must come before benchmark::Initialize, which removes the flags it recognises from
  // argv; afterwards there would be nothing left to pass on.
  for (int i = 1; i < argc; ++i) {
    // A filtered run measures nothing of its own but the click; a listing nothing at all.
    if (std::strncmp(argv[i], "--benchmark_filter=", 19) == 0) {
      children = false;
      signalFlags.emplace_back(argv[i]);
    }
    if (std::strncmp(argv[i], "--benchmark_list_tests", 22) == 0) children = signalChildren = false;
    if (std::strncmp(argv[i], "--benchmark_repetitions=", 24) == 0 ||
        std::strncmp(argv[i], "--benchmark_min_time=", 21) == 0) {
      timingFlags.emplace_back(argv[i]);
      signalFlags.emplace_back(argv[i]);
    }
  }

  // Leaves only the arguments the library does not know, which the next loop takes as this
  // program's own.
  benchmark::Initialize(&argc, argv);
  std::string summaryPath, mediansPath;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--hxnmrl_summary=", 17) == 0) {
      summaryPath = argv[i] + 17;
    } else if (std::strncmp(argv[i], "--hxnmrl_medians=", 17) == 0) {
      mediansPath = argv[i] + 17;
    } else if (std::strcmp(argv[i], "--hxnmrl_children=0") == 0 ||
               std::strcmp(argv[i], "--hxnmrl_children=1") == 0) {
      // Overrides both defaults worked out above, so with =1 even a filtered run starts all the
      // children. Index 18 is the digit after the equals sign.
      children = signalChildren = argv[i][18] == '1';
    } else {
      // Stops before anything is measured, so a mistyped option does not cost a whole run.
      std::fprintf(stderr, "hxnmrl_bench: unknown argument %s\n", argv[i]);
      return 2;
    }
  }
  std::string peersAbsent;
  for (const std::string& a : absent) {
    if (!peersAbsent.empty()) peersAbsent.append("; ");
    peersAbsent.append(a);
  }
  // Has to be set before the run starts, since the context is reported ahead of the first
  // benchmark.
  benchmark::AddCustomContext("peers_absent", peersAbsent.empty() ? "none" : peersAbsent);

  RegisterIdentityBenchmarks();
  RegisterScaleBenchmarks();
  RegisterMemoryBenchmarks();

  SummaryReporter reporter;
  // Passing the reporter is what fills g_results, g_order and g_machine; everything below reads
  // them.
  benchmark::RunSpecifiedBenchmarks(&reporter);
  ReleaseScaleWorld();
  benchmark::Shutdown();

  // Written before the children start, so it holds results of this process only. Without
  // repetitions the values are those of the single runs, and failed benchmarks are left out.
  if (!mediansPath.empty()) {
    std::ofstream file(mediansPath);
    for (const std::string& name : g_order)
      if (const Result* r = Find(name)) file << name << '\t' << r->nsPerOperation << '\n';
    // A file that could not be opened leaves the stream failed too, so opening needs no test of
    // its own.
    if (!file) {
      std::fprintf(stderr, "hxnmrl_bench: cannot write %s\n", mediansPath.c_str());
      return 1;
    }
  }

  std::string childSections;
  const std::size_t slash = summaryPath.rfind('/');
  // "out/s.md" gives "out/children" and "s.md" gives "children"; without a summary file the fixed
  // directory under /tmp is used.
  const std::string directory = summaryPath.empty() ? std::string("/tmp/hxnmrl-bench-children")
                                : slash == std::string::npos
                                    ? std::string("children")
                                    : summaryPath.substr(0, slash) + "/children";
  if (children || signalChildren) {
    // Creates the last level only, so the directory of the summary must already exist. The call
    // fails harmlessly when an earlier run left the directory there.
    mkdir(directory.c_str(), 0755);
    std::fprintf(stderr, "hxnmrl_bench: measurements in processes of their own (%s)\n",
                 directory.c_str());
  }
  if (signalChildren) {
    childSections += "\n## Click against signal libraries, alone and beside worker threads\n\n";
    childSections += MeasureSignals(directory, signalFlags);
  }
  if (children) {
    childSections += "\n## Last-level cache misses and instructions per operation\n\n";
    childSections +=
        "Counted by callgrind's cache simulation on a reduced run (`--hxnmrl_miss_probe`).\n\n";
    childSections += MeasureMisses(directory);
    childSections += "\n## Memory per widget with its seven connections\n\n";
    childSections += MeasurePeerMemory(directory);
    childSections += "\n## Scale with GLIBC_TUNABLES=glibc.malloc.hugetlb=1\n\n";
    // Gives the child measurement this process's own time for a name, to set beside the huge-page
    // run; -1 stands for a benchmark that did not run or failed.
    childSections += MeasureHugePages(directory, timingFlags, [](const std::string& name) {
      const Result* r = Find(name);
      return r != nullptr ? r->nsPerOperation : -1.0;
    });
  }

  // Built once, so the console and the file get the same text; the file only adds the date line in
  // front.
  const std::string summary = Summary(absent, childSections);
  std::cout << '\n' << summary;
  if (!summaryPath.empty()) {
    std::ofstream file(summaryPath);
    // Taken after all measurements, so the date is the local time at the end of the run, not its
    // start.
    const std::time_t now = std::time(nullptr);
    char date[64];
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", std::localtime(&now));
    file << "Run of " << date << ".\n\n" << summary;
    if (!file) {
      std::fprintf(stderr, "hxnmrl_bench: cannot write %s\n", summaryPath.c_str());
      return 1;
    }
  }
  return 0;
}
