#!/usr/bin/env bash
# The main job. With a display, opens the desktop viewer: orbit the model, hover and click the
# selection command's buttons, read the host's reactions in the trace dock, record a session.
# With --headless, or without a display (CI among them), plays the default scenario (or
# --scenario FILE) and writes its pictures and contact sheet into demo-out/ (or --out DIR).
# Builds first; installs missing Debian packages when run as root. Other arguments go to the
# program; relative paths in them are taken from the folder the script was called from.
set -euo pipefail

usage() {
  cat <<'TEXT'
Usage: scripts/run.sh [--headless] [PROGRAM OPTIONS]
  --headless   play a scenario without a window, writing pictures (the default without a
               display: no DISPLAY or WAYLAND_DISPLAY)
Viewer options:  --model FILE  --scenario FILE  --record FILE  --speed N  --out DIR
                 --texture BUTTON=PATH
Headless options: --scenario FILE  --out DIR  --texture BUTTON=PATH
Environment: HXNMRL_RUN_WRAPPER, a command line that runs the program (e.g. valgrind ...).
TEXT
}

headless=no
args=()
for arg in "$@"; do
  case "$arg" in
    -h|--help) usage; exit 0 ;;
    --headless) headless=yes ;;
    *) args+=("$arg") ;;
  esac
done
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then headless=yes; fi

root="$(cd "$(dirname "$0")/.." && pwd)"
(
  cd "$root"
  scripts/deps.sh build
  cmake --preset release -DHXNMRL_BUILD_TESTS=OFF >/dev/null
  cmake --build --preset release -j "$(nproc)" --target hxnmrl_host_example hxnmrl_viewer
)

# Unless told otherwise, pictures go to the repository's demo-out/, as before.
out=()
case " ${args[*]:-} " in *" --out "*) ;; *) out=(--out "$root/demo-out") ;; esac

program=hxnmrl_viewer
[ "$headless" = yes ] && program=hxnmrl_host_example
# shellcheck disable=SC2086
exec ${HXNMRL_RUN_WRAPPER:-} "$root/build/release/demo/$program" "${out[@]}" "${args[@]}"
