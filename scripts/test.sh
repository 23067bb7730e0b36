#!/bin/sh
# SPDX-License-Identifier: MIT
# Set up, then two builds. Build A (GCC, the ci preset): every test, a DESTDIR install (in the
# tests), the Debian packages with lintian and the installed-tree smoke test. Build B (Clang
# with ASan + UBSan and fuzzer instrumentation, the asan preset): the library's, session's,
# decoding's, application's and command line's tests again under the sanitizers, then each fuzzer
# for a short fixed time. Each stage's wall time is printed at the end.
set -eu
cd "$(dirname "$0")/.."
start=$(date +%s)
times=""
mark=$start
stage() {
    now=$(date +%s)
    times="$times$1 $((now - mark)) s; "
    mark=$now
}

sh scripts/setup.sh
stage setup
sh scripts/build.sh ci
stage "build A"
ctest --preset ci
stage "tests A"

# The Debian packages as a user installs them: lintian, their control data, and each unpacked
# with the packages it needs must pass the same smoke test.
rm -rf build/package && mkdir -p build/package
(cd build && cpack -G DEB -B package >/dev/null)
sh scripts/check-packages.sh build/package
stage package

sh scripts/build.sh asan
stage "build B"
ctest --preset asan
stage "tests B"
# The fuzzers, each for a fixed time from its committed seeds: a crash, a leak, a sanitizer
# report or a broken invariant fails the run.
ctest --preset fuzz
stage fuzzers
echo "test.sh: all passed in $(($(date +%s) - start)) s ($times)"
