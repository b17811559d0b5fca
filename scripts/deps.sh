#!/usr/bin/env bash
# Makes sure the Debian packages a job needs are installed. As root it installs what is missing
# (the package manager's output goes to a log, one line per package group on the terminal, and
# installed packages are not upgraded); otherwise it prints the exact command to run and fails.
# Optional packages are installed as root when missing; otherwise their absence is only
# reported, and what needs them is skipped.
set -euo pipefail

usage() {
  cat <<'USAGE'
Usage: scripts/deps.sh [build|test|fuzz|bench|docs|sweep]   (default: build)

Installs, as root, the Debian packages a job needs; as another user, prints the exact
apt-get command and exits 1. One line per package group; the package manager's output goes
to build/deps.log (DEPS_LOG overrides). Exit status: 0 ready, 1 packages missing or the
installation failed, 2 unknown job.

Jobs and their package groups:
  build   base, build           the libraries, the demo and its Qt viewer
  test    base, build, test     every test, the API reference, lint (benchmarks included),
                                fuzzing smoke, memcheck
  fuzz    base, fuzz            the fuzz preset (clang, libFuzzer)
  bench   base, build, bench    the benchmarks; peers (libsigc++ 3, Boost, Qt 5) optional
  docs    base, build, docs     the API reference (doxygen)
  sweep   base, build, sweep    hostile model files through the player (scripts/sweep.sh)
USAGE
}

case "${1:-build}" in
  -h | --help) usage; exit 0 ;;
esac
job="${1:-build}"

# Package groups, one line each.
group_base=(cmake ninja-build g++ pkg-config libicu-dev)
# The demo draws with Qt 6 (MNG and other textures through its image plugins), reads meshes
# through Assimp and CAD files (STEP, IGES, BREP) through Open CASCADE, queries them by ray with
# Embree, draws large models on worker threads with oneTBB, and needs fonts for Latin, Greek,
# Cyrillic and CJK labels. The platform's allocators describe their pieces to memcheck through
# valgrind's headers.
group_build=(qt6-base-dev qt6-image-formats-plugins libassimp-dev libembree-dev libtbb-dev
  libocct-data-exchange-dev libocct-ocaf-dev libocct-modeling-algorithms-dev
  libocct-modeling-data-dev libocct-foundation-dev
  fonts-noto-core fonts-noto-cjk fonts-dejavu-core valgrind)
# unicode-data: the lower-case test reads the Unicode Character Database. at-spi2-core, dbus and
# the AT-SPI Python bindings: the viewer's buttons as a screen reader finds them.
group_test=(libgtest-dev libgmock-dev valgrind libbenchmark-dev xvfb xauth xdotool imagemagick x11-apps python3
  doxygen clang-format clang-tidy unicode-data
  at-spi2-core dbus python3-pyatspi gir1.2-atspi-2.0 python3-gi)
# valgrind: the platform's memcheck headers; Assimp and oneTBB: the STL reader's fuzzer.
group_fuzz=(clang libclang-rt-14-dev valgrind libassimp-dev libtbb-dev)
# valgrind: cache misses; python3: the latest tables; xvfb and python3-xlib: the window's idle
# CPU and its orbit through XTest; EGL, GLES and Mesa's drivers: the renderer's GL peer.
group_bench=(libbenchmark-dev valgrind python3 xvfb python3-xlib
  libegl-dev libgles-dev libegl-mesa0 libgl1-mesa-dri)
group_docs=(doxygen)
# The sweep plays the Assimp test models; GNU time measures peak memory, python3 makes the copies.
group_sweep=(assimp-testmodels time python3)
optional_bench_peers=(libsigc++-3.0-dev libboost-dev qtbase5-dev)  # peers the benchmarks compare with

optional=""
case "$job" in
  build) groups=(base build) ;;
  test) groups=(base build test) ;;
  fuzz) groups=(base fuzz) ;;
  bench) groups=(base build bench); optional=bench_peers ;;
  docs) groups=(base build docs) ;;
  sweep) groups=(base build sweep) ;;
  *)
    echo "deps.sh: unknown job '$job' (build, test, fuzz, bench, docs, sweep; --help)" >&2
    exit 2
    ;;
esac

cd "$(dirname "$0")/.."
log="${DEPS_LOG:-build/deps.log}"

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
# The missing packages of group $1, space-separated.
missing_of() {
  local -n list="group_$1"
  local out=() p
  for p in "${list[@]}"; do installed "$p" || out+=("$p"); done
  echo "${out[*]}"
}

updated=0
# Installs the packages named in $2.. for group $1; returns non-zero on failure.
install_group() {
  local name="$1"
  shift
  mkdir -p "$(dirname "$log")"
  printf 'deps: %s: installing %s ... ' "$name" "$*"
  export DEBIAN_FRONTEND=noninteractive
  local apt=(apt-get -y -o Dpkg::Use-Pty=0 -o DPkg::Lock::Timeout=600)
  if { [ "$updated" -eq 1 ] || "${apt[@]}" update; } >>"$log" 2>&1 &&
    "${apt[@]}" install --no-install-recommends --no-upgrade "$@" >>"$log" 2>&1; then
    updated=1
    echo "done"
  else
    echo "FAILED (see $log)"
    return 1
  fi
}

root=0
[ "$(id -u)" -eq 0 ] && root=1
all_missing=()
for g in "${groups[@]}"; do
  read -r -a missing <<<"$(missing_of "$g")"
  declare -n members="group_$g"
  if [ ${#missing[@]} -eq 0 ]; then
    echo "deps: $g: all ${#members[@]} present"
  elif [ "$root" -eq 1 ]; then
    install_group "$g" "${missing[@]}" || exit 1
  else
    echo "deps: $g: missing ${missing[*]}"
    all_missing+=("${missing[@]}")
  fi
done

if [ -n "$optional" ]; then
  declare -n opt="optional_$optional"
  missing=()
  for p in "${opt[@]}"; do installed "$p" || missing+=("$p"); done
  if [ ${#missing[@]} -eq 0 ]; then
    echo "deps: $optional (optional): all ${#opt[@]} present"
  elif [ "$root" -eq 1 ]; then
    install_group "$optional (optional)" "${missing[@]}" ||
      echo "deps.sh: optional packages not installed; what needs them is skipped" >&2
  else
    echo "deps: $optional (optional): absent, what needs them is skipped: ${missing[*]}" >&2
    echo "  to include them: sudo apt-get install -y --no-install-recommends ${missing[*]}" >&2
  fi
fi

if [ ${#all_missing[@]} -ne 0 ]; then
  # Doxygen may be in two groups.
  read -r -a all_missing <<<"$(printf '%s\n' "${all_missing[@]}" | awk '!seen[$0]++' | tr '\n' ' ')"
  echo "Missing Debian packages. Run:" >&2
  echo "  sudo apt-get install -y --no-install-recommends ${all_missing[*]}" >&2
  exit 1
fi
exit 0
