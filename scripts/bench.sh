#!/usr/bin/env bash
# Benchmarks: builds the release preset with the benchmarks, runs them once and writes
# bench-out/results.json (Google Benchmark's JSON, machine context included) and
# bench-out/summary.md (each goal with its ratio, the memory breakdown, the machine line).
# As root, installs missing Debian packages first, the optional peers included; a peer that is
# still absent is skipped (the configure step and the program say which).
# Each benchmark runs five times (at least 0.3 s each) and the summary takes the median.
# Then the program measures, each in a process of its own, cache misses per operation
# (callgrind), memory per widget (mallinfo2) and the scale rows with huge pages, and the click
# against the signal libraries in programs of their own (hxnmrl_signal_bench; Qt 6 in
# hxnmrl_signal_bench_qt6), alone in their process and again beside idle worker threads.
# Arguments go to the benchmark program, e.g. --benchmark_filter=click; see --help.
set -euo pipefail
cd "$(dirname "$0")/.."
program=build/release/bench/hxnmrl_bench

usage() {
  cat <<'USAGE'
Usage: scripts/bench.sh [benchmark program flags...]

Builds the release preset with the benchmarks, runs every benchmark five times (at least 0.3 s
each) and writes bench-out/results.json (Google Benchmark's JSON) and bench-out/summary.md (each
goal with its ratio, the memory breakdown, the machine). As root, installs missing Debian
packages first, the optional peers (libsigc++ 3, Boost.Signals2, Qt 5) included.

  -h, --help   this text, without building anything

Flags passed on to the benchmark program (each written --flag=value; a later one overrides the
script's own choice of repetitions, minimum time and output):
  --benchmark_filter=REGEX          run only the benchmarks whose name matches, e.g. click/
  --benchmark_list_tests=true       list the benchmarks and exit
  --benchmark_repetitions=N         runs of each benchmark (the script uses 5)
  --benchmark_min_time=SECONDS      least time per run (the script uses 0.3)
  --benchmark_enable_random_interleaving=true   interleave the repetitions
  --benchmark_report_aggregates_only=true       only mean, median, stddev, cv in the output
  --benchmark_display_aggregates_only=true      same, on the terminal only
  --benchmark_format=console|json|csv           terminal format
  --benchmark_out=FILE --benchmark_out_format=json|console|csv   the results file
  --benchmark_counters_tabular=true             counters as columns
  --benchmark_time_unit=ns|us|ms|s              unit of the reported times
  --benchmark_context=KEY=VALUE,...             extra context in the output
  --v=N                                         Google Benchmark's log level
  --hxnmrl_summary=FILE             where to write the summary (the script: bench-out/summary.md)
Anything else is refused (exit 2) before building.

USAGE
  if [ -x "$program" ]; then
    echo "Benchmarks ($program --benchmark_list_tests=true):"
    "$program" --benchmark_list_tests=true 2>/dev/null | sed 's/^/  /'
    for signals in "$(dirname "$program")"/hxnmrl_signal_bench*; do
      if [ -x "$signals" ]; then
        "$signals" --benchmark_list_tests=true 2>/dev/null | sed 's/^/  /'
      fi
    done
  else
    echo "Benchmark families (from bench/*.cpp; the scale/ ones run at several sizes, listed by"
    echo "  $program --benchmark_list_tests=true once scripts/bench.sh has built it):"
    grep -ho 'RegisterBenchmark("[^"]*"' bench/*.cpp | sed 's/RegisterBenchmark("\(.*\)"/  \1/'
  fi
}

for arg in "$@"; do
  case "$arg" in
    -h | --help) usage; exit 0 ;;
  esac
done
for arg in "$@"; do
  case "$arg" in
    --benchmark_*=?* | --v=?* | --hxnmrl_summary=?*) ;;
    *)
      echo "bench.sh: '$arg' is not a benchmark flag written --flag=value (see --help)" >&2
      exit 2
      ;;
  esac
done

scripts/deps.sh bench
# The release tree is shared with scripts/run.sh: only the benchmark switch is added.
mkdir -p bench-out
if ! cmake --preset release -DHXNMRL_BUILD_BENCH=ON -DHXNMRL_BUILD_TESTS=OFF \
  >bench-out/configure.log 2>&1; then
  cat bench-out/configure.log >&2
  exit 1
fi
grep -E '^-- bench:' bench-out/configure.log || true
cmake --build --preset release -j "$(nproc)" --target hxnmrl_bench hxnmrl_render_bench hxnmrl_viewer
"$program" \
  --benchmark_repetitions=5 --benchmark_min_time=0.3 \
  --benchmark_out=bench-out/results.json --benchmark_out_format=json \
  --hxnmrl_summary=bench-out/summary.md "$@"

# A whole run also measures the viewer: the renderer's frame at 1280 x 800 with 10 to 1,000
# push buttons and a model of a million triangles, then the idle window's CPU use under Xvfb.
if [ $# -eq 0 ]; then
  echo "== the viewer's renderer (bench-out/render.json)"
  build/release/bench/hxnmrl_render_bench --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true \
    --benchmark_out=bench-out/render.json --benchmark_out_format=json
  if command -v Xvfb >/dev/null; then
    echo "== the idle viewer window (bench-out/viewer-idle.txt)"
    python3 bench/viewer_idle.py build/release/demo/hxnmrl_viewer | tee bench-out/viewer-idle.txt
  fi
fi
