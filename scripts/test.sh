#!/usr/bin/env bash
# Builds and runs every test, in the debug build and under AddressSanitizer +
# UndefinedBehaviorSanitizer (leaks fatal). Installs missing Debian packages when run as root.
set -euo pipefail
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
  ctest --preset "$preset" -j "$jobs"
done
echo "== all tests passed (debug and asan)"
