#!/usr/bin/env bash
# The main job: builds the project and runs the example host, which places immersive push
# buttons in a viewer, clicks them through the toolkit and prints what its command receives.
# Installs missing Debian packages when run as root. Arguments go to the host program.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh build
cmake --preset release -DHXNMRL_BUILD_TESTS=OFF >/dev/null
cmake --build --preset release -j "$(nproc)" --target hxnmrl_host_example
exec build/release/demo/hxnmrl_host_example "$@"
