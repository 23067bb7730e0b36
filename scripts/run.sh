#!/bin/sh
# Set up, build and start the application on the virtual instrument.
set -eu
cd "$(dirname "$0")/.."
sh scripts/setup.sh
sh scripts/build.sh default
exec build/bin/vantix-sample --virtual "$@"
