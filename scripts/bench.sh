#!/usr/bin/env bash
# Benchmarks: builds the release preset with the benchmarks, runs them once and writes
# bench-out/results.json (Google Benchmark's JSON, machine context included) and
# bench-out/summary.md (each goal with its ratio, the memory breakdown, the machine line).
# As root, installs missing Debian packages first, the optional peers included; a peer that is
# still absent is skipped (the configure step and the program say which).
# Each benchmark runs five times (at least 0.3 s each) and the summary takes the median.
# Then the program measures, each in a process of its own, cache misses per operation
# (callgrind), memory per widget (mallinfo2) and the scale rows with huge pages.
# Arguments go to the benchmark program, e.g. --benchmark_filter=click.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh bench
# The release tree is shared with scripts/run.sh: only the benchmark switch is added.
mkdir -p bench-out
if ! cmake --preset release -DHXNMRL_BUILD_BENCH=ON -DHXNMRL_BUILD_TESTS=OFF \
  >bench-out/configure.log 2>&1; then
  cat bench-out/configure.log >&2
  exit 1
fi
grep -E '^-- bench:' bench-out/configure.log || true
cmake --build --preset release -j "$(nproc)" --target hxnmrl_bench
exec build/release/bench/hxnmrl_bench \
  --benchmark_repetitions=5 --benchmark_min_time=0.3 \
  --benchmark_out=bench-out/results.json --benchmark_out_format=json \
  --hxnmrl_summary=bench-out/summary.md "$@"
