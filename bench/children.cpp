// The parent's side of the measurements in a process of their own (children.h).
#include "children.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "click_threads.h"

// Runs measurements in child processes and turns what they leave behind into Markdown tables,
// returned as text. Each Measure function builds a command line, has RunChild start it with its
// output sent to files in the given directory, and then parses those files. RunChild waits for its
// child, so the children run one after another and do not compete for the machine. A child that
// fails becomes a "not measured" entry or a note, and the report goes on. The directory must
// already exist, as nothing here creates it.
extern char** environ;

// Returns the child's exit status, or -1 if it could not be started or waited for, or was ended by
// a signal. `argv` must not be empty: its first entry is the program.
int RunChild(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
             const std::string& out, const std::string& err) {
  std::vector<char*> args;
  // The pointers lead into the caller's strings, which outlive the spawn. The cast is there
  // because posix_spawnp takes char* although it does not write through them.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> env;
  for (char** e = environ; *e != nullptr; ++e) env.push_back(*e);
  for (const std::string& e : environment) env.push_back(const_cast<char*>(e.c_str()));
  env.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child opens both files and truncates them, so output of an earlier run does not remain.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  // Reports failure through its return value, an error number, and not through -1. A name without
  // a slash, such as valgrind, is looked up on the PATH.
  const int started = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

std::string SelfPath() {
  char path[4096];
  // readlink writes no terminator, so one byte of the buffer is kept for it.
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return "";
  path[length] = '\0';
  return path;
}

// With this program at /a/main, the name x gives /a/x. If the own path cannot be read, the name is
// returned alone.
std::string SiblingPath(const std::string& name) {
  const std::string self = SelfPath();
  const std::size_t slash = self.rfind('/');
  return slash == std::string::npos ? name : self.substr(0, slash + 1) + name;
}

namespace {

constexpr const char* kSignalProgram = "hxnmrl_signal_bench";
constexpr const char* kSignalProgramQt6 = "hxnmrl_signal_bench_qt6";

// A file that cannot be opened reads as an empty string, so callers see a missing file as output
// that does not parse.
std::string Read(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// `format` must take exactly one double; the result is cut at 63 characters.
std::string Format(double value, const char* format) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

// The event totals of a callgrind output file, by event name; empty when unreadable.
std::map<std::string, double> CallgrindTotals(const std::string& path, std::string* llCache) {
  // `llCache` is written only when the file has such a line; otherwise the caller's string keeps
  // its earlier value.
  std::istringstream in(Read(path));
  std::vector<std::string> events;
  std::map<std::string, double> totals;
  std::string line;
  while (std::getline(in, line)) {
    // rfind with position 0 can match only at the start, which makes it a prefix test.
    if (line.rfind("events:", 0) == 0) {
      std::istringstream names(line.substr(7));
      for (std::string name; names >> name;) events.push_back(name);
    } else if (line.rfind("desc: LL cache:", 0) == 0) {
      *llCache = line.substr(15);
    } else if (line.rfind("totals:", 0) == 0 || line.rfind("summary:", 0) == 0) {
      // Trailing zero counts are left out of the line.
      std::istringstream values(line.substr(line.find(':') + 1));
      // Each totals or summary line replaces the one before it, so the last one counts.
      totals.clear();
      // Events start at zero so that left-out counts still have an entry: with events "Ir Dr Dw"
      // and the line "totals: 50 7", Ir is 50, Dr 7 and Dw 0. The events line has to come first.
      for (const std::string& event : events) totals[event] = 0;
      double value = 0;
      for (std::size_t i = 0; i < events.size() && values >> value; ++i) totals[events[i]] = value;
    }
  }
  return totals;
}

// The simulated last level: this machine's L3 (32 MiB; 16 ways, 64-byte lines). Valgrind's own
// guess from the virtual CPU's identification is a direct-mapped 256 MiB cache.
constexpr const char* kLastLevel = "--LL=33554432,16,64";

// One table row. `op` and `n` form the child's argument and its file names, so two rows with the
// same pair would overwrite each other's output.
struct MissProbe {
  const char* op;
  int n;
  const char* what;
  double goal;  // at most this many last-level misses per operation; negative: no goal
};

}  // namespace

// Runs this program under callgrind once per probe and divides the event totals by the number of
// operations the child prints. Instructions and misses are simulated counts, not times.
std::string MeasureMisses(const std::string& directory) {
  // Goals at N=100 000: the click's is 8, about half of the 15.9 first counted; the anchor
  // move's and the build's are likewise half of their first counts (6.4 and 132).
  const MissProbe probes[] = {
      {"click_floor", 1, "click, floor with guarantees (one widget)", -1},
      {"click_floor", 100000, "click, floor with guarantees, widgets in turn", -1},
      {"click", 1, "click, platform (one button)", -1},
      {"click", 1000, "click, buttons in turn", -1},
      {"click", 100000, "click, buttons in turn", 8},
      {"set_anchor_refresh", 1000, "anchor move with refresh", -1},
      {"set_anchor_refresh", 100000, "anchor move with refresh", 3.2},
      {"build_destroy", 1000, "build, delayed destruction, transaction end (per widget)", -1},
      {"build_destroy", 100000, "build, delayed destruction, transaction end (per widget)", 66},
  };
  std::ostringstream out;
  out << "| operation | N | instructions per operation | last-level misses per operation | "
         "goal | met |\n| --- | ---: | ---: | ---: | :---: | :---: |\n";
  std::string llCache;
  for (const MissProbe& p : probes) {
    const std::string spec = std::string(p.op) + ":" + std::to_string(p.n);
    const std::string base = directory + "/callgrind." + p.op + "." + std::to_string(p.n);
    // Collection starts switched off and is toggled by hxnmrl_measured_region, so only work inside
    // that function counts, without setup and teardown. Renaming the function means changing this
    // flag as well.
    const int status = RunChild(
        {"valgrind", "--tool=callgrind", "--cache-sim=yes", kLastLevel, "--collect-atstart=no",
         "--toggle-collect=hxnmrl_measured_region", "--callgrind-out-file=" + base + ".out",
         SelfPath(), "--hxnmrl_miss_probe=" + spec},
        {}, base + ".stdout", base + ".stderr");
    // Stays 0 when the output does not match, which the check below treats as a failure; this also
    // rules out a division by zero.
    long operations = 0;
    std::sscanf(Read(base + ".stdout").c_str(), "operations %ld", &operations);
    const std::map<std::string, double> totals = CallgrindTotals(base + ".out", &llCache);
    out << "| " << p.what << " | " << std::to_string(p.n) << " | ";
    // The cache simulation reports its miss events together, so the presence of DLmr also stands
    // for ILmr and DLmw, which are read with at() below.
    if (status != 0 || operations <= 0 || totals.count("Ir") == 0 || totals.count("DLmr") == 0) {
      out << "not measured (valgrind exit " << status << ", see " << base << ".stderr) | - | "
          << (p.goal < 0 ? "-" : Format(p.goal, "<= %g")) << " | not measured |\n";
      continue;
    }
    const double ops = static_cast<double>(operations);
    // Adds the last-level misses of instruction reads, data reads and data writes. For example
    // 100, 5000 and 2900 misses over 1000 operations give 8.00, which just meets a goal of 8.
    const double misses = (totals.at("ILmr") + totals.at("DLmr") + totals.at("DLmw")) / ops;
    out << Format(totals.at("Ir") / ops, "%.0f") << " | " << Format(misses, "%.2f") << " | "
        << (p.goal < 0 ? "-" : Format(p.goal, "<= %g")) << " | "
        << (p.goal < 0         ? "no goal"
            : misses <= p.goal ? "yes"
                               : "**no**")
        << " |\n";
  }
  // One line serves the whole table, since each probe simulates the same cache.
  if (!llCache.empty()) out << "\nSimulated last-level cache:" << llCache << ".\n";
  return out.str();
}

// Measures each kind in a process of its own, so that no library's allocations affect the heap
// figures of another. The child prints heap bytes, blocks and requested bytes on one line.
std::string MeasurePeerMemory(const std::string& directory) {
  // `name` is both the probe's argument and part of the output file names.
  struct Kind {
    const char* name;
    const char* what;
    const char* program;  // null: this one
  };
  const Kind kinds[] = {
      {"platform", "platform: push button, synchronised, 7 registrations", nullptr},
#ifdef HXNMRL_BENCH_HAVE_QT
      {"qt5", "Qt 5: 2 QObjects, 11 signals, 7 connections", nullptr},
#endif
      {"qt6", "Qt 6: 2 QObjects, 11 signals, 7 connections", kSignalProgramQt6},
#ifdef HXNMRL_BENCH_HAVE_SIGC
      {"sigc3", "libsigc++ 3: button and control, 11 signals, 7 connections", nullptr},
#endif
#ifdef HXNMRL_BENCH_HAVE_BOOST
      {"boost", "Boost.Signals2: button and control, 11 signals, 7 connections", nullptr},
#endif
  };
  std::ostringstream out;
  out << "| widget with its seven connections (1000, fresh process) | heap bytes (mallinfo2) | "
         "requested bytes | blocks |\n| --- | ---: | ---: | ---: |\n";
  // Negative until the platform's row has been measured, so a failed run shows as "not measured"
  // in the goal table and not as a goal met with 0 bytes.
  double platformHeap = -1;
  for (const Kind& k : kinds) {
    const std::string base = directory + "/memory." + k.name;
    const std::string program = k.program == nullptr ? SelfPath() : SiblingPath(k.program);
    // Tells a program that was not built apart from one that ran and failed.
    if (access(program.c_str(), X_OK) != 0) {
      out << "| " << k.what << " | not measured (" << program << " not built) | - | - |\n";
      continue;
    }
    const int status = RunChild({program, std::string("--hxnmrl_memory_probe=") + k.name}, {},
                                base + ".stdout", base + ".stderr");
    double heap = 0, blocks = 0, requested = 0;
    // All three numbers must be read; a partial match counts as a failure even with exit status 0.
    if (status != 0 ||
        std::sscanf(Read(base + ".stdout").c_str(), "heap %lf blocks %lf requested %lf", &heap,
                    &blocks, &requested) != 3) {
      out << "| " << k.what << " | not measured (exit " << status << ") | - | - |\n";
      continue;
    }
    // Only this row feeds the goal table, so the name must stay the same as in `kinds`.
    if (std::strcmp(k.name, "platform") == 0) platformHeap = heap;
    out << "| " << k.what << " | " << Format(heap, "%.0f") << " | " << Format(requested, "%.0f")
        << " | " << Format(blocks, "%.1f") << " |\n";
  }
  out << "\n| goal | figure | goal | met |\n| --- | ---: | :---: | :---: |\n"
      << "| heap bytes per push button with its registrations (mallinfo2) | "
      << (platformHeap < 0 ? "not measured" : Format(platformHeap, "%.0f")) << " | <= 2000 | "
      << (platformHeap < 0       ? "not measured"
          : platformHeap <= 2000 ? "yes"
                                 : "**no**")
      << " |\n";
  return out.str();
}

// Reruns the scale benchmarks with glibc's huge page tunable set and compares each median with
// what `figure` returns for the same name. A value of zero or less from `figure` is shown as not
// measured.
std::string MeasureHugePages(const std::string& directory, const std::vector<std::string>& flags,
                             const std::function<double(const std::string&)>& figure) {
  const std::string medians = directory + "/hugetlb.medians";
  std::vector<std::string> argv = {SelfPath(), "--benchmark_filter=^scale/", "--hxnmrl_children=0",
                                   "--hxnmrl_medians=" + medians};
  argv.insert(argv.end(), flags.begin(), flags.end());
  // glibc reads its tunables at process start, so the setting needs a new process.
  const int status = RunChild(argv, {"GLIBC_TUNABLES=glibc.malloc.hugetlb=1"},
                              directory + "/hugetlb.stdout", directory + "/hugetlb.stderr");
  std::ostringstream out;
  // With the tunable at 1, malloc asks for huge pages through madvise, which the kernel ignores in
  // mode "never"; the report therefore states the mode next to the figures.
  std::string mode = Read("/sys/kernel/mm/transparent_hugepage/enabled");
  while (!mode.empty() && mode.back() == '\n') mode.pop_back();
  out << "Transparent huge pages: `" << (mode.empty() ? "unknown" : mode) << "`.\n\n";
  if (status != 0) {
    out << "Not measured: the run with the tunable failed (exit " << status << ", see " << directory
        << "/hugetlb.stderr).\n";
    return out.str();
  }
  out << "| benchmark | default | hugetlb=1 | hugetlb=1 / default |\n| --- | ---: | ---: | ---: "
         "|\n";
  std::istringstream in(Read(medians));
  std::string name;
  double ns = 0;
  // Reads pairs separated by white space, so a benchmark name must contain none, and the first
  // malformed pair ends the table.
  while (in >> name >> ns) {
    const double base = figure(name);
    // A ratio below 1 means faster with the tunable: 80 ns against 100 ns gives 0.80.
    out << "| " << name << " | " << (base > 0 ? Format(base, "%.1f ns") : "not measured") << " | "
        << Format(ns, "%.1f ns") << " | " << (base > 0 ? Format(ns / base, "%.2f") : "-") << " |\n";
  }
  return out.str();
}

namespace {

// A signal program's figures by benchmark name: ns per click, or negative with the error.
struct Figure {
  // Negative means no measurement, which is also how a new Figure starts.
  double ns = -1;
  std::string error;
};
using Figures = std::map<std::string, Figure>;

// A line is a name, a tab and a number, or a name, a tab, "-", another tab and an error text.
// "a<TAB>12.5" gives 12.5 ns, while "a<TAB>-<TAB>stopped" leaves ns at -1 and stores "stopped".
Figures ReadSignalMedians(const std::string& path) {
  Figures figures;
  std::istringstream in(Read(path));
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    Figure& f = figures[line.substr(0, tab)];
    const std::string rest = line.substr(tab + 1);
    if (rest.rfind("-\t", 0) == 0) {
      f.error = rest.substr(2);
    } else {
      f.ns = std::atof(rest.c_str());
    }
  }
  return figures;
}

// Takes the first three fields, the averages over 1, 5 and 15 minutes, and ignores the rest.
std::string LoadAverage() {
  std::istringstream in(Read("/proc/loadavg"));
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one.empty() ? std::string("unknown") : one + ", " + five + ", " + fifteen;
}

// Null means that there is no figure of that name, a negative one that the benchmark ran into an
// error; the two are worded differently.
std::string Nanoseconds(const Figure* f) {
  if (f == nullptr) return "not measured";
  if (f->ns < 0) return "failed: " + f->error;
  return Format(f->ns, f->ns < 10 ? "%.2f ns" : "%.1f ns");
}

// The ratio is numerator over denominator. `atMost` makes `limit` an upper bound, otherwise it is
// a lower one; with the goal "-" neither is used.
struct SignalGoal {
  const char* what;
  const char* program;
  const char* numerator;  // benchmark names without click/MODE/
  const char* denominator;
  const char* goal;  // as shown; "-": none
  double limit;
  bool atMost;
};

}  // namespace

// Works in three stages: run the children and collect one figure per process in `runs`, reduce
// these to one per benchmark in `results`, then write the table of figures and the table of goals
// from `results`.
std::string MeasureSignals(const std::string& directory, const std::vector<std::string>& flags) {
  // Each repetition is a process of its own per program and mode, the modes alternating, so
  // that a change of the machine's load meanwhile touches both modes alike; within a process
  // three runs of each benchmark are interleaved in random order, so that it touches the
  // benchmarks compared alike. Each figure is the median over the processes of their medians.
  int repetitions = 1;
  std::vector<std::string> passed;
  for (const std::string& flag : flags) {
    if (flag.rfind("--benchmark_repetitions=", 0) == 0) {
      // 24 is the length of the flag's text up to and including "=". The flag is not passed on,
      // because here it sets the number of processes while each child has its own fixed 3
      // repetitions. With 5, two programs and two modes make 20 processes. Text that is not a
      // number gives 0, which is raised to 1.
      repetitions = std::max(1, std::atoi(flag.c_str() + 24));
    } else {
      passed.push_back(flag);
    }
  }
  const std::string loadBefore = LoadAverage();
  // The mode needs no key of its own, as it is part of the benchmark's name.
  std::map<std::string, std::map<std::string, std::vector<Figure>>> runs;  // program, benchmark
  std::ostringstream notes;
  // Noted once here; the loop below then skips an absent program silently.
  for (const char* name : {kSignalProgram, kSignalProgramQt6}) {
    if (access(SiblingPath(name).c_str(), X_OK) != 0)
      notes << "- `" << name << "` is not built (its peers' packages are absent).\n";
  }
  for (int r = 0; r < repetitions; ++r) {
    for (const char* mode : {"single", "workers"}) {
      for (const char* name : {kSignalProgram, kSignalProgramQt6}) {
        const std::string program = SiblingPath(name);
        if (access(program.c_str(), X_OK) != 0) continue;
        const std::string base = directory + "/" + name + "." + mode + "." + std::to_string(r + 1);
        std::vector<std::string> argv = {program,
                                         std::string("--hxnmrl_threads=") + mode,
                                         "--benchmark_enable_random_interleaving=true",
                                         "--benchmark_repetitions=3",
                                         "--hxnmrl_medians=" + base + ".medians",
                                         "--benchmark_out=" + base + ".json",
                                         "--benchmark_out_format=json"};
        argv.insert(argv.end(), passed.begin(), passed.end());
        // Otherwise a file from an earlier run could be taken for this one's if the child wrote
        // none.
        std::remove((base + ".medians").c_str());
        const int status = RunChild(argv, {}, base + ".stdout", base + ".stderr");
        if (status != 0) {
          notes << "- `" << name << " --hxnmrl_threads=" << mode << "` failed (exit " << status
                << ", see " << base << ".stderr).\n";
          // Only this process is lost; the medians rest on the remaining ones.
          continue;
        }
        for (const auto& [benchmark, figure] : ReadSignalMedians(base + ".medians"))
          runs[name][benchmark].push_back(figure);
      }
    }
  }
  // The median of the processes that measured; a failure is kept only if none measured.
  std::map<std::string, Figures> results;  // by program
  for (auto& [program, benchmarks] : runs) {
    for (auto& [benchmark, figures] : benchmarks) {
      std::vector<double> measured;
      for (const Figure& f : figures) {
        if (f.ns >= 0) measured.push_back(f.ns);
      }
      Figure& median = results[program][benchmark];
      // Entries are created only by adding a figure, so `figures` has at least one and front() is
      // valid. Its error text then stands for the benchmark.
      if (measured.empty()) {
        median = figures.front();
        continue;
      }
      std::sort(measured.begin(), measured.end());
      const std::size_t middle = measured.size() / 2;
      // The median keeps one disturbed process from shifting the result: 10, 12 and 40 give 12.
      // With an even number the middle two are averaged, so 10, 12, 14 and 40 give 13.
      median.ns = measured.size() % 2 == 1 ? measured[middle]
                                           : (measured[middle - 1] + measured[middle]) / 2;
    }
  }
  const std::string loadAfter = LoadAverage();

  // Returns null when the program or the benchmark has no result. The pointers lead into
  // `results`, which must not be changed while they are in use.
  const auto find = [&](const std::string& program, const std::string& mode,
                        const std::string& name) -> const Figure* {
    const auto p = results.find(program);
    if (p == results.end()) return nullptr;
    const auto f = p->second.find("click/" + mode + "/" + name);
    return f == p->second.end() ? nullptr : &f->second;
  };

  std::ostringstream out;
  out << "Each program runs its click benchmarks twice: first in a process that never started "
         "a second thread (`click/single/`, checked before and after each benchmark through "
         "`/proc/self/task` and `__libc_single_threaded`), then beside "
      << kIdleWorkers
      << " idle worker threads (`click/workers/`): once a process has had a second thread, "
         "libstdc++'s reference counts are atomic and glibc's malloc takes its locks. Qt 6 "
         "cannot share a process with Qt 5, so its chain runs in `"
      << kSignalProgramQt6
      << "`, beside the platform's click measured there. Each figure is the median of "
      << repetitions << (repetitions == 1 ? " process" : " processes")
      << " per program and mode, the modes alternating, of the median of three runs "
         "interleaved at random in each. Load average (1, 5, 15 min): "
      << loadBefore << " before, " << loadAfter << " after.\n\n"
      << notes.str() << (notes.str().empty() ? "" : "\n");

  out << "| benchmark | process | alone | with workers | workers / alone |\n"
         "| --- | --- | ---: | ---: | ---: |\n";
  for (const auto& [program, figures] : results) {
    for (const auto& [name, figure] : figures) {
      // Rows follow the single-thread figures, so a benchmark that has only a workers figure gets
      // no row.
      if (name.rfind("click/single/", 0) != 0) continue;
      // 13 is the length of "click/single/"; the bare name then finds the same benchmark in the
      // other mode.
      const std::string bare = name.substr(13);
      const Figure* alone = &figure;
      const Figure* workers = find(program, "workers", bare);
      out << "| " << bare << " | " << program << " | " << Nanoseconds(alone) << " | "
          << Nanoseconds(workers) << " | "
          << (alone->ns > 0 && workers != nullptr && workers->ns > 0
                  ? Format(workers->ns / alone->ns, "%.2f")
                  : "-")
          << " |\n";
    }
  }

  // The names must match those the programs report; one that does not shows as "not measured".
  // Both sides of a ratio come from the same program, so Qt 6 is compared with the platform click
  // measured in its own program.
  const SignalGoal goals[] = {
      {"platform click vs its floor with the same guarantees", kSignalProgram, "platform_dispatch",
       "floor_with_guarantees", "<= 1.3", 1.3, true},
      {"platform click vs libsigc++ 3", kSignalProgram, "platform_dispatch", "libsigc++3", "<= 0.3",
       0.3, true},
      {"Boost.Signals2 vs platform click", kSignalProgram, "boost_signals2", "platform_dispatch",
       ">= 6", 6, false},
      {"Boost.Signals2 with track_foreign vs platform click", kSignalProgram,
       "boost_signals2_track_foreign", "platform_dispatch", ">= 15", 15, false},
      {"Boost.Signals2 with dummy_mutex vs platform click", kSignalProgram,
       "boost_signals2_dummy_mutex", "platform_dispatch", "-", 0, false},
      {"Qt 5 vs platform click", kSignalProgram, "qt5_direct", "platform_dispatch", ">= 3", 3,
       false},
      {"Qt 6 vs platform click (same process)", kSignalProgramQt6, "qt6_direct",
       "platform_dispatch", ">= 3", 3, false},
      {"platform click vs direct virtual calls", kSignalProgram, "platform_dispatch",
       "direct_virtual_calls", "<= 20", 20, true},
  };
  out << "\n| goal | goal | alone: figure | against | ratio | met | with workers: figure | "
         "against | ratio | met |\n| --- | :---: | ---: | ---: | ---: | :---: | ---: | ---: | "
         "---: | :---: |\n";
  for (const SignalGoal& g : goals) {
    out << "| " << g.what << " | " << g.goal;
    // Each mode adds four cells to the same row, in the order of the header.
    for (const char* mode : {"single", "workers"}) {
      const Figure* a = find(g.program, mode, g.numerator);
      const Figure* b = find(g.program, mode, g.denominator);
      std::string ratio = "-", met = "not measured";
      // Leaves out failed figures, which are negative, and prevents a division by zero.
      if (a != nullptr && b != nullptr && a->ns > 0 && b->ns > 0) {
        const double r = a->ns / b->ns;
        // Only the shown text is rounded; the verdict uses the exact ratio. 1.304 prints as 1.30
        // and still misses a goal of <= 1.3.
        ratio = Format(r, r < 10 ? "%.2f" : "%.1f");
        // Tested first, because a row without a goal has limit 0 as a lower bound, which any
        // positive ratio would meet.
        met = std::strcmp(g.goal, "-") == 0              ? "no goal"
              : (g.atMost ? r <= g.limit : r >= g.limit) ? "yes"
                                                         : "**no**";
      }
      out << " | " << Nanoseconds(a) << " | " << Nanoseconds(b) << " | " << ratio << " | " << met;
    }
    out << " |\n";
  }
  return out.str();
}
