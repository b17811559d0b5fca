#!/usr/bin/env bash
# Makes sure the Debian packages a job needs are installed: as root it installs what is
# missing; otherwise it prints the exact command to run and fails.
# Optional packages are installed as root when missing; otherwise their absence is only
# reported, and what needs them is skipped.
# Usage: scripts/deps.sh build|test|fuzz|bench
set -euo pipefail

packages=(cmake ninja-build g++ pkg-config libicu-dev libcairo2-dev libembree-dev)
optional=()
case "${1:-build}" in
  build) ;;
  test) packages+=(libgtest-dev libgmock-dev valgrind) ;;
  fuzz) packages+=(clang libclang-rt-14-dev) ;;
  bench)
    packages+=(libbenchmark-dev)
    optional+=(libsigc++-3.0-dev libboost-dev qtbase5-dev)  # peers the benchmarks compare with
    ;;
  *) echo "deps.sh: unknown job '$1' (build, test, fuzz, bench)" >&2; exit 2 ;;
esac

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done
missing_optional=()
for p in "${optional[@]}"; do
  installed "$p" || missing_optional+=("$p")
done

if [ "$(id -u)" -eq 0 ] && [ ${#missing_optional[@]} -ne 0 ]; then
  echo "Installing optional: ${missing_optional[*]}"
  export DEBIAN_FRONTEND=noninteractive
  if ! { apt-get update -qq &&
    apt-get install -y -qq --no-install-recommends "${missing_optional[@]}"; }; then
    echo "deps.sh: optional packages not installed; what needs them is skipped" >&2
  fi
elif [ ${#missing_optional[@]} -ne 0 ]; then
  echo "Optional packages absent (what needs them is skipped): ${missing_optional[*]}" >&2
  echo "  to include them: sudo apt-get install -y ${missing_optional[*]}" >&2
fi

[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "Missing Debian packages. Run:" >&2
  echo "  sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
