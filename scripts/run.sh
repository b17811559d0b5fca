#!/usr/bin/env bash
# The main job: builds the project and runs the demo host. It plays a short session of the
# editor in miniature (demo/scenarios/default.scn unless --scenario FILE is given), prints a
# line per step and per notification its selection command receives, and writes what the
# viewer shows as PNG pictures plus a contact sheet into demo-out/ (or --out DIR).
# Installs missing Debian packages when run as root. Arguments go to the host program.
set -euo pipefail
case "${1:-}" in
  -h | --help)
    cat <<'USAGE'
Usage: scripts/run.sh [--scenario FILE] [--out DIR] [--texture BUTTON=PATH]...

Builds the release preset (installing missing Debian packages as root) and plays the demo
session: a line per step and per notification, pictures and a contact sheet in demo-out/.
  --scenario FILE        play FILE instead of demo/scenarios/default.scn
  --out DIR              write into DIR instead of demo-out/
  --texture BUTTON=PATH  draw BUTTON (Edges, Faces, HideFaces, Done) with the image at PATH
  -h, --help             this text, without building anything
Other arguments go to the demo program, which refuses unknown ones (exit 2).
HXNMRL_RUN_WRAPPER, when set, is a command line that runs the program (e.g. valgrind ...).
USAGE
    exit 0
    ;;
esac
cd "$(dirname "$0")/.."

scripts/deps.sh build
cmake --preset release -DHXNMRL_BUILD_TESTS=OFF >/dev/null
cmake --build --preset release -j "$(nproc)" --target hxnmrl_host_example
# HXNMRL_RUN_WRAPPER, when set, is a command line that runs the program (e.g. valgrind ...).
# shellcheck disable=SC2086
exec ${HXNMRL_RUN_WRAPPER:-} build/release/demo/hxnmrl_host_example "$@"
