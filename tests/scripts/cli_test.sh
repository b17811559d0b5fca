#!/usr/bin/env bash
# The scripts' command lines: --help answers at once with the script's usage and exit 0, without
# building or installing anything; bad or missing option values are refused with exit 2.
set -uo pipefail
cd "$(dirname "$0")/../.."
status=0

# expect CODE TEXT COMMAND...: COMMAND exits with CODE and its output holds TEXT.
expect() {
  local code="$1" text="$2"
  shift 2
  local out rc
  out=$(timeout 20 "$@" 2>&1 </dev/null)
  rc=$?
  if [ "$rc" -ne "$code" ] || ! grep -qF -- "$text" <<<"$out"; then
    echo "FAIL: $* -> exit $rc (wanted $code, output with '$text'):"
    head -n 5 <<<"$out"
    status=1
  fi
}

for script in run test fuzz bench deps lint sweep; do
  expect 0 "Usage: scripts/$script.sh" "scripts/$script.sh" --help
  expect 0 "Usage: scripts/$script.sh" "scripts/$script.sh" -h
done
expect 0 "Usage: scripts/test.sh" .ci/run --help
# bench.sh lists the benchmark program's flags and the benchmarks.
expect 0 "--benchmark_filter=REGEX" scripts/bench.sh --help
expect 0 "platform_dispatch" scripts/bench.sh --help
expect 0 "click/single/" scripts/bench.sh --help

expect 2 "--seconds must be a whole number" scripts/fuzz.sh --seconds abc
expect 2 "--seconds must be a whole number" scripts/fuzz.sh --seconds 0
expect 2 "--seconds needs a value" scripts/fuzz.sh --seconds
expect 2 "--jobs must be a whole number" scripts/fuzz.sh --jobs -1
expect 2 "--out needs a directory" scripts/fuzz.sh --out
expect 2 "unknown argument 'sideways'" scripts/fuzz.sh sideways
expect 2 "is not a benchmark flag" scripts/bench.sh --benchmark_filter
expect 2 "is not a benchmark flag" scripts/bench.sh click
expect 2 "unknown job 'nothing'" scripts/deps.sh nothing
expect 2 "--jobs must be a whole number" scripts/lint.sh --jobs x
expect 2 "--build needs a directory" scripts/lint.sh --build
expect 2 "exclude each other" scripts/lint.sh --format-only --tidy-only
expect 2 "unknown preset 'sideways'" scripts/sweep.sh --preset sideways
expect 2 "--preset needs a value" scripts/sweep.sh --preset
expect 2 "--timeout must be a whole number above 0" scripts/sweep.sh --timeout 0
expect 2 "--jobs must be a whole number above 0" scripts/sweep.sh --jobs x
expect 2 "--seed must be a whole number" scripts/sweep.sh --seed -3
expect 2 "--flips needs a value" scripts/sweep.sh --flips
expect 2 "--out needs a directory" scripts/sweep.sh --out ""
expect 2 "unknown argument 'sideways'" scripts/sweep.sh sideways

[ "$status" -eq 0 ] && echo "scripts: --help and bad values answered as documented"
exit "$status"
