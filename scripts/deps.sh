#!/usr/bin/env bash
# Makes sure the Debian packages a job needs are installed: as root it installs what is
# missing; otherwise it prints the exact command to run and fails.
# Usage: scripts/deps.sh build|test|fuzz|bench
set -euo pipefail

packages=(cmake ninja-build g++ pkg-config libicu-dev libcairo2-dev)
case "${1:-build}" in
  build) ;;
  test) packages+=(libgtest-dev libgmock-dev) ;;
  fuzz) packages+=(clang libclang-rt-14-dev) ;;
  bench) packages+=(libbenchmark-dev) ;;
  *) echo "deps.sh: unknown job '$1' (build, test, fuzz, bench)" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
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
