#!/bin/sh
# SPDX-License-Identifier: MIT
# Check an installed tree as a user meets it. ROOT holds usr/...: a DESTDIR install with the
# prefix /usr, or a throwaway root the .deb files were installed into. The installed programs run
# from where they lie, with none of the build's folders or variables, and a library user's program
# is built against the tree with pkg-config and with find_package(Vantix). Each PART is what one Debian package holds: library
# (libvantix1), dev (libvantix-dev), cli (vantix), app (vantix-sample); without PARTs, all four.
# A part not named must be absent, so a file in the wrong package shows.
# Usage: smoke-install.sh ROOT [PART...]
set -eu
[ $# -ge 1 ] || { echo "usage: $0 ROOT [library|dev|cli|app]..." >&2; exit 2; }
root=$(cd "$1" && pwd)
shift
parts=${*:-library dev cli app}
src=$(cd "$(dirname "$0")/.." && pwd)
arch=$(gcc -print-multiarch)
usr=$root/usr
lib=$usr/lib/$arch
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "smoke-install: $*" >&2
    exit 1
}
has() {
    case " $parts " in *" $1 "*) return 0 ;; esac
    return 1
}

files() {
    case $1 in
        library) echo "lib/$arch/libvantix.so.1 lib/$arch/vantix/libvantix_virtual.so
            share/vantix/circuits/KV-340_200m8ch32k.ttf lib/udev/rules.d/60-vantix.rules" ;;
        dev) echo "lib/$arch/libvantix.so include/vantix/VantixLibIF.h include/vantix/VantixKit.h
            lib/$arch/pkgconfig/vantix.pc lib/$arch/cmake/Vantix/VantixConfig.cmake" ;;
        cli) echo "bin/vantix share/man/man1/vantix.1.gz share/bash-completion/completions/vantix
            share/zsh/vendor-completions/_vantix" ;;
        app) echo "bin/vantix-sample lib/$arch/vantix/libvantix_splash_qt.so
            share/man/man1/vantix-sample.1.gz share/applications/org.vantix.vantix_sample.desktop
            share/icons/hicolor/32x32/apps/org.vantix.vantix_sample.png
            share/metainfo/org.vantix.vantix_sample.metainfo.xml
            share/mime/packages/org.vantix.vantix_sample.xml" ;;
        *) fail "unknown part $1" ;;
    esac
}
for part in library dev cli app; do
    for f in $(files $part); do
        if has $part; then
            [ -e "$usr/$f" ] || fail "missing usr/$f"
        elif [ -e "$usr/$f" ] || [ -L "$usr/$f" ]; then
            fail "usr/$f is here without the $part part"
        fi
    done
done

if has library; then
    readelf -d "$lib/libvantix.so.1" | grep -q 'SONAME.*\[libvantix\.so\.1\]' || fail "libvantix.so.1 has another SONAME"
    if ldd "$lib/libvantix.so.1" | grep -i 'libqt'; then fail "libvantix.so.1 loads Qt"; fi
fi

# A capture on the installed virtual instrument, read back by sigrok-cli. The program finds the
# library, the virtual instrument and the circuits in this tree alone, and loads no Qt.
if has cli; then
    ldd "$usr/bin/vantix" | grep -q "libvantix\.so\.1 => $usr/" || fail "the installed vantix does not load the tree's libvantix.so.1"
    if ldd "$usr/bin/vantix" | grep -i 'libqt'; then fail "the installed vantix loads Qt"; fi
    cd "$work"
    env -u VANTIX_KIT -u VANTIX_VIRTUAL -u VANTIX_SPLASH_MODULE -u LD_LIBRARY_PATH \
        "$usr/bin/vantix" capture --virtual -o x.sr || fail "the installed vantix capture --virtual failed"
    sigrok-cli -i x.sr --show >show.txt || fail "sigrok-cli cannot read the installed program's capture"
    grep -q 'Logic sample count: [1-9]' show.txt || fail "sigrok-cli finds no samples: $(cat show.txt)"
fi

if has dev; then
    has library || fail "the dev part is checked with the library part"
    cd "$work"
    # A library user's program, built with pkg-config against the tree.
    flags=$(PKG_CONFIG_LIBDIR="$lib/pkgconfig" PKG_CONFIG_SYSROOT_DIR="$root" PKG_CONFIG_ALLOW_SYSTEM_CFLAGS=1 \
        PKG_CONFIG_ALLOW_SYSTEM_LIBS=1 pkg-config --cflags --libs vantix) || fail "pkg-config does not know vantix"
    # shellcheck disable=SC2086
    cc -Wall -Werror -o consumer-pc "$src/tests/install/consumer/consumer.c" $flags || fail "pkg-config build failed"
    LD_LIBRARY_PATH="$lib" ./consumer-pc "$usr/share/vantix/circuits/" || fail "the pkg-config build does not run"

    # And with find_package(Vantix).
    cmake -S "$src/tests/install/consumer" -B consumer-cmake -G Ninja -DCMAKE_PREFIX_PATH="$usr" >/dev/null ||
        fail "find_package(Vantix) failed"
    cmake --build consumer-cmake >/dev/null || fail "the find_package build failed"
    consumer-cmake/consumer "$usr/share/vantix/circuits/" || fail "the find_package build does not run"
fi
echo "smoke-install: $root ($parts) passed"
