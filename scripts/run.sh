#!/usr/bin/env bash
# The main job: builds the project and runs the demo host. It plays a short session of the
# editor in miniature (demo/scenarios/default.scn unless --scenario FILE is given), prints a
# line per step and per notification its selection command receives, and writes what the
# viewer shows as PNG pictures plus a contact sheet into demo-out/ (or --out DIR).
# Installs missing Debian packages when run as root. Arguments go to the host program.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh build
cmake --preset release -DHXNMRL_BUILD_TESTS=OFF >/dev/null
cmake --build --preset release -j "$(nproc)" --target hxnmrl_host_example
# HXNMRL_RUN_WRAPPER, when set, is a command line that runs the program (e.g. valgrind ...).
# shellcheck disable=SC2086
exec ${HXNMRL_RUN_WRAPPER:-} build/release/demo/hxnmrl_host_example "$@"
