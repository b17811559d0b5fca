#!/usr/bin/env bash
# Builds the fuzzers (fuzz preset: clang, libFuzzer, ASan + UBSan) and runs each one for a
# bounded time from its committed corpus, all in parallel. Fails when a fuzzer finds anything
# (crash, broken invariant, leak, timeout, out of memory).
# Options: scripts/fuzz.sh --help.
set -euo pipefail

usage() {
  cat <<'USAGE'
Usage: scripts/fuzz.sh [--seconds N] [--jobs N] [--out DIR] [--no-build] [fuzzer...]

Builds the fuzz preset (clang, libFuzzer, ASan + UBSan) and runs each fuzzer for a bounded time
from its committed corpus, all in parallel; fails (exit 1) when a fuzzer finds anything.

  --seconds N  time per fuzzer, a whole number of seconds above 0 (default 60)
  --jobs N     worker processes per fuzzer, 1 or more (default 1); above 1, libFuzzer's fork
               mode: a finding is saved, the campaign goes on, and the run fails at the end
  --out DIR    logs, new corpus units and crash artefacts (default fuzz-out/run); the committed
               corpus under fuzz/corpus/ is only read
  --no-build   use the fuzzers already built
  -h, --help   this text
  fuzzer       world, strings, scenario, stl (default: all four)

FUZZ_BUILD_DIR chooses the build tree (default build/fuzz, the preset's).
Exit status: 0 nothing found, 1 a finding or a failed build, 2 a bad argument.
USAGE
}

bad() {
  echo "fuzz.sh: $1 (see --help)" >&2
  exit 2
}
# The value of option $1, which must be a whole number above 0.
positive() {
  [ $# -ge 2 ] || bad "$1 needs a value"
  [[ "$2" =~ ^[0-9]+$ ]] && [ "$((10#$2))" -gt 0 ] || bad "$1 must be a whole number above 0, not '$2'"
}

cd "$(dirname "$0")/.."

seconds=60
jobs=1
out=fuzz-out/run
build=1
bdir="${FUZZ_BUILD_DIR:-build/fuzz}"
fuzzers=()
while [ $# -gt 0 ]; do
  case "$1" in
    -h | --help) usage; exit 0 ;;
    --seconds) positive "$@"; seconds=$((10#$2)); shift 2 ;;
    --jobs) positive "$@"; jobs=$((10#$2)); shift 2 ;;
    --out)
      [ $# -ge 2 ] && [ -n "$2" ] || bad "--out needs a directory"
      out="$2"; shift 2 ;;
    --no-build) build=0; shift ;;
    world|strings|scenario|stl) fuzzers+=("$1"); shift ;;
    *) bad "unknown argument '$1'" ;;
  esac
done
[ ${#fuzzers[@]} -eq 0 ] && fuzzers=(world strings scenario stl)

if [ "$build" -eq 1 ]; then
  scripts/deps.sh fuzz
  werror=OFF
  [ "${CI:-}" = "true" ] && werror=ON
  cmake --preset fuzz -B "$bdir" -DHXNMRL_WERROR="$werror" >/dev/null
  cmake --build "$bdir" -j "$(nproc)"
fi

max_len() { case "$1" in world) echo 2048 ;; strings) echo 512 ;; scenario) echo 4096 ;; stl) echo 4096 ;; esac; }

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

mode=()
[ "$jobs" -gt 1 ] && mode=(-fork="$jobs" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1)

pids=()
for f in "${fuzzers[@]}"; do
  dir="$out/$f"
  rm -rf "$dir/artifacts"  # findings of an earlier run are not this run's
  mkdir -p "$dir/corpus" "$dir/artifacts"
  echo "== fuzz $f: ${seconds}s from fuzz/corpus/$f (log $dir/log)"
  "$bdir/fuzz/${f}_fuzzer" "$dir/corpus" "fuzz/corpus/$f" \
    -max_total_time="$seconds" -max_len="$(max_len "$f")" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$dir/artifacts/" "${mode[@]}" >"$dir/log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!fuzzers[@]}"; do
  f=${fuzzers[$i]}
  status=0
  wait "${pids[$i]}" || status=$?
  # A saved crash, leak, timeout or out-of-memory input is a finding, in any mode.
  findings=$(find "$out/$f/artifacts" -type f | wc -l)
  if [ "$status" -eq 0 ] && [ "$findings" -eq 0 ]; then
    # The last status line and the final statistics.
    grep -E '^#[0-9]+' "$out/$f/log" | tail -n 1 || true
    grep -E '^stat::(number_of_executed_units|peak_rss_mb|new_units_added)' "$out/$f/log" || true
  else
    failed=1
    echo "== fuzz $f FOUND SOMETHING (exit $status, $findings inputs saved); the end of its log:" >&2
    tail -n 60 "$out/$f/log" >&2
    ls "$out/$f/artifacts" >&2 || true
  fi
done
[ "$failed" -eq 0 ] && echo "== fuzzers found nothing (${fuzzers[*]}, ${seconds}s each)"
exit "$failed"
