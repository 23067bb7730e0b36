#!/bin/sh
# Set up, build and run every test; then the library's tests again under ASan + UBSan.
set -eu
cd "$(dirname "$0")/.."
sh scripts/setup.sh
sh scripts/build.sh default
ctest --preset default
sh scripts/build.sh asan
ctest --preset asan
