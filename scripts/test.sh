#!/usr/bin/env bash
# Builds and runs every test, in the debug build and under AddressSanitizer +
# UndefinedBehaviorSanitizer (leaks fatal); then runs the fuzzers for a bounded time
# (FUZZ_SECONDS each, default 60) and Valgrind's memcheck on the end-to-end host test and the
# demo's default session. Installs missing Debian packages when run as root.
set -euo pipefail
case "${1:-}" in
  -h | --help)
    cat <<'USAGE'
Usage: scripts/test.sh

Builds and runs every test in the debug build and under ASan + UBSan, builds the API
reference, runs the fuzzers for a bounded time, the lint (scripts/lint.sh) and Valgrind's
memcheck; any failure stops it with a non-zero status. Installs missing Debian packages as
root. Takes no arguments.
  FUZZ_SECONDS  seconds per fuzzer (default 60)
  CI=true       warnings are errors
  -h, --help    this text, without building anything
USAGE
    exit 0
    ;;
esac
cd "$(dirname "$0")/.."

scripts/deps.sh test

werror=OFF
[ "${CI:-}" = "true" ] && werror=ON
jobs=$(nproc)

for preset in debug asan; do
  echo "== $preset: configure and build"
  cmake --preset "$preset" -DHXNMRL_WERROR="$werror" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "== $preset: test"
  if [ "$preset" = asan ]; then
    # Under the sanitizers a widget a test forgets fails it, as a leak does.
    QOB_FORGOTTEN_WIDGETS=fatal ctest --preset "$preset" -j "$jobs"
  else
    ctest --preset "$preset" -j "$jobs"
  fi
  # A skipped test passes in ctest's eyes: any GoogleTest skip fails the run, so that a missing
  # package or a build that cannot run a test shows. Tests that only some builds can run are
  # built only there.
  skipped=$(grep -h '^\[  SKIPPED \] [A-Za-z]' "build/$preset/Testing/Temporary/LastTest.log" |
    sed 's/^\[  SKIPPED \] //; s/ .*//' | sort -u || true)
  if [ -n "$skipped" ]; then
    echo "== $preset: skipped tests (a skip fails the run):" >&2
    echo "$skipped" >&2
    exit 1
  fi
done
echo "== all tests passed (debug and asan)"

# The API reference: every public member documented, any Doxygen warning fails.
echo "== docs: API reference (warnings are errors)"
cmake --build --preset debug --target docs
echo "== docs: build/debug/docs/api/html/index.html"

# Each fuzzer for a bounded time from its committed corpus (scripts/fuzz.sh builds the fuzz
# preset); any finding fails the run.
echo "== fuzz: each fuzzer for ${FUZZ_SECONDS:-60} s"
scripts/fuzz.sh --seconds "${FUZZ_SECONDS:-60}" --out fuzz-out/test

# Lint: clang-format and clang-tidy over the tracked C++ files (the fuzzers and benchmarks
# included, with the fuzz job's clang), zero findings.
echo "== lint"
scripts/lint.sh

# Memcheck: any error, or bytes definitely or indirectly lost, fails the run.
echo "== valgrind: the library's end-to-end host test and the demo's default session"
# The model reader's child process is forked without exec and leaves with _Exit, so its memory
# is never freed: memcheck follows only the process it started.
memcheck=(valgrind --quiet --error-exitcode=1 --leak-check=full --child-silent-after-fork=yes
  --errors-for-leak-kinds=definite,indirect --show-leak-kinds=definite,indirect)
"${memcheck[@]}" build/debug/tests/library_tests --gtest_filter='HostPanel*'
if [ -d demo ]; then
  # scripts/run.sh builds the main-job binary and runs it under the wrapper. Memcheck's exit
  # code would also become the exit status of the model reader's child, whose leaks are its
  # own (it leaves with _Exit), and the player would then refuse every model and run the
  # session on an empty scene: the errors are read from the parent's log instead, and the
  # trace must show the bracket's panel.
  mkdir -p build/valgrind
  log=build/valgrind/demo-memcheck.log
  HXNMRL_RUN_WRAPPER="${memcheck[*]/--error-exitcode=1/} --log-file=$log" \
    scripts/run.sh --headless --out build/valgrind/demo-out | tee build/valgrind/demo-trace.txt
  if ! grep -q "panel opened: 4 push buttons on vertices of the bracket" \
    build/valgrind/demo-trace.txt; then
    echo "== valgrind: the demo session did not open the bracket's panel" >&2
    exit 1
  fi
  if [ -s "$log" ]; then
    echo "== valgrind: memcheck reported errors in the demo session:" >&2
    cat "$log" >&2
    exit 1
  fi
fi
echo "== fuzzers and memcheck found nothing"
