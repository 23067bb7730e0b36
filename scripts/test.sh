#!/bin/sh
# SPDX-License-Identifier: MIT
# Set up, build and run every test with every optional part required; check a DESTDIR install
# (in the tests) and the Debian package with the installed-tree smoke test; run the library's,
# the session's, the application's and the command line's tests again under ASan + UBSan and the
# library's on the scalar paths; build everything once with Clang; run the fuzzers for a short
# fixed time.
set -eu
cd "$(dirname "$0")/.."
start=$(date +%s)
sh scripts/setup.sh
sh scripts/build.sh ci
ctest --preset ci

# The package as a user installs it: unpacked, it must pass the same smoke test.
rm -rf build/package && mkdir -p build/package
(cd build && cpack -G DEB -B package >/dev/null)
deb=$(ls build/package/vantix_*.deb)
dpkg-deb -x "$deb" build/package/root
sh scripts/smoke-install.sh build/package/root
echo "$(basename "$deb") depends on: $(dpkg-deb -f "$deb" Depends)"

sh scripts/build.sh asan
ctest --preset asan
sh scripts/build.sh nosimd
ctest --preset nosimd
sh scripts/build.sh clang
# The fuzzers, each for a fixed 30 s from its committed seeds: a crash, a leak, a sanitizer report
# or a broken invariant fails the run.
sh scripts/build.sh fuzz
ctest --preset fuzz -j2
echo "test.sh: all passed in $(($(date +%s) - start)) s"
