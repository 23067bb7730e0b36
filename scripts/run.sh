#!/bin/sh
# SPDX-License-Identifier: MIT
# Set up, build and start the application on the virtual instrument.
set -eu
cd "$(dirname "$0")/.."
sh scripts/setup.sh
# Only the programs, the library, the virtual instrument and the circuits: no tests or benchmarks.
cmake --preset default
cmake --build --preset run
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "No display: showing a virtual capture in the terminal instead (for the window: xvfb-run -a build/bin/vantix-sample --virtual)."
    exec build/bin/vantix capture --virtual
fi
exec build/bin/vantix-sample --virtual "$@"
