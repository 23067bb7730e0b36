#!/bin/sh
# SPDX-License-Identifier: MIT
# Configure and build one preset (default: "default"). The configure output stays visible: it
# names every optional part that is not built and why.
set -eu
cd "$(dirname "$0")/.."
preset=${1:-default}
cmake --preset "$preset"
cmake --build --preset "$preset"
