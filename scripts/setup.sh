#!/bin/sh
# SPDX-License-Identifier: MIT
# Install the Debian packages the project needs. Idempotent; prints nothing when all are there.
set -eu

# llvm gives the sanitizers llvm-symbolizer: without it every sanitized run of a program that
# meets a suppressed leak (the decoders' Python) warns on standard error.
PACKAGES="build-essential cmake ninja-build pkg-config git
qt6-base-dev libgl-dev libusb-1.0-0-dev libgtest-dev libgmock-dev libbenchmark-dev
fonts-ipafont-gothic xvfb xauth tshark umockdev libumockdev-dev
libzip-dev libdeflate-dev libpng-dev libglib2.0-dev sigrok-cli libsigrokdecode-dev gtkwave clang-format clang qt6-translations-l10n
libclang-rt-14-dev llvm ccache appstream desktop-file-utils shared-mime-info dpkg-dev file lintian
pybind11-dev python3-dev python3-numpy python3-pytest mypy"

missing=""
for p in $PACKAGES; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    case "$status" in
        *"install ok installed"*) ;;
        *) missing="$missing $p" ;;
    esac
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
    SUDO=sudo
else
    SUDO=
fi
echo "Installing:$missing"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
# shellcheck disable=SC2086
$SUDO apt-get install -y -qq --no-install-recommends $missing >/dev/null
