// Measurements that need a process of their own, run by the benchmark program on itself
// (/proc/self/exe) after the timed benchmarks:
// - last-level cache misses and instructions per operation, counted by callgrind's cache
//   simulation on a reduced run (`--hxnmrl_miss_probe=OP:N`);
// - heap bytes per widget with its seven connections, for the platform and the peers, by
//   mallinfo2 in a fresh process (`--hxnmrl_memory_probe=KIND`);
// - the scale benchmarks again with GLIBC_TUNABLES=glibc.malloc.hugetlb=1;
// - the click against signal libraries, in hxnmrl_signal_bench and hxnmrl_signal_bench_qt6
//   (signal_main.cpp), alone in their process and beside idle workers.
// Each returns the Markdown of its tables, goals included.
#pragma once

#include <functional>
#include <string>
#include <vector>

/// Runs `argv` (argv[0] looked up in PATH) with `environment` added to this process's, its
/// standard output to `out` and its standard error to `err`. Returns its exit status, or -1
/// when it could not be started or ended by a signal.
int RunChild(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
             const std::string& out, const std::string& err);

/// This program's own path.
std::string SelfPath();
/// The path of program `name` in this program's folder.
std::string SiblingPath(const std::string& name);

/// In the child: counts one reduced run of `spec` (OP:N) under callgrind; returns the exit
/// status.
int RunMissProbe(const std::string& spec);
/// In the child: builds the widgets of `kind` and prints their memory; returns the exit status.
int RunMemoryProbe(const std::string& kind);

/// In the parent: the measurements. `directory` holds the children's files;
/// `figure(name)` is this run's time per operation of a benchmark in ns (negative: none).
std::string MeasureMisses(const std::string& directory);
std::string MeasurePeerMemory(const std::string& directory);
std::string MeasureHugePages(const std::string& directory, const std::vector<std::string>& flags,
                             const std::function<double(const std::string&)>& figure);
/// Runs the signal programs with `flags` (timing, filter) and returns their figures side by
/// side, alone and with workers, and the click's goals against each peer in both modes.
std::string MeasureSignals(const std::string& directory, const std::vector<std::string>& flags);
