#!/bin/sh
# SPDX-License-Identifier: MIT
# Check the Debian packages cpack made (DIR holds the .deb files): lintian reports no error, no
# warning and no note (a tag that does not apply is overridden in packaging/<package>/
# lintian-overrides, with the reason); libvantix.so.1 exports exactly what libvantix1's symbols
# file lists; the control data is what a distribution expects (each user of the library depends on
# libvantix1 of the same version, only vantix-sample pulls in Qt, ldconfig runs from a trigger and
# no maintainer script); and dpkg installs each package into a throwaway root with only the
# packages of ours it depends on (the system's libraries stay where they are), where it passes
# scripts/smoke-install.sh. The command line runs from a root holding libvantix1 and vantix alone;
# all packages together in one root show no file is in two of them.
# Usage: check-packages.sh DIR
set -eu
[ $# -eq 1 ] || { echo "usage: $0 DIR" >&2; exit 2; }
dir=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "check-packages: $*" >&2
    exit 1
}
deb() {
    name=$1
    set -- "$dir/$name"_*.deb
    if [ $# -ne 1 ] || [ ! -e "$1" ]; then fail "not one ${name}_*.deb in $dir"; fi
    echo "$1"
}
lib1=$(deb libvantix1)
dev=$(deb libvantix-dev)
cli=$(deb vantix)
app=$(deb vantix-sample)
python=$(ls "$dir"/python3-vantix_*.deb 2>/dev/null || true)
debs="$lib1 $dev $cli $app $python"
version=$(dpkg-deb -f "$lib1" Version)

# shellcheck disable=SC2086
lintian -I --fail-on error,warning,info --allow-root --tag-display-limit 0 \
    --suppress-tags-from-file "$here/../packaging/lintian-suppressed-tags" $debs || fail "lintian found faults"

# dpkg-gensymbols -c4 fails on a symbol or library the symbols file lacks or the library lost;
# nm also sees what dpkg-gensymbols leaves out (_init, _edata and the like).
check_symbols() {
    rm -rf "$work/lib1" && dpkg-deb -x "$1" "$work/lib1"
    (cd "$work" && dpkg-gensymbols -plibvantix1 -P"$work/lib1" -v"$version" -I"$work/control/symbols" \
        -O"$work/symbols" -c4) || fail "libvantix1's symbols file does not match the library"
    nm -D --defined-only "$work"/lib1/usr/lib/*/libvantix.so.1 | awk '{ print $3 }' | sort >"$work/exported"
    sed -n 's/^ \([A-Za-z0-9_]*\)@Base .*/\1/p' "$work/control/symbols" | sort >"$work/listed"
    diff "$work/listed" "$work/exported" >&2 || fail "libvantix.so.1 exports other symbols than its symbols file lists"
}

count=0
for d in $debs; do
    count=$((count + 1))
    name=$(dpkg-deb -f "$d" Package)
    depends=$(dpkg-deb -f "$d" Depends)
    echo "$name $(dpkg-deb -f "$d" Version): $(dpkg-deb -f "$d" Installed-Size) KiB installed, depends on: $depends"
    rm -rf "$work/control" && dpkg-deb -e "$d" "$work/control"
    for s in preinst postinst prerm postrm; do
        if [ -f "$work/control/$s" ] && grep -q ldconfig "$work/control/$s"; then fail "$name's $s calls ldconfig"; fi
    done
    dpkg-deb -c "$d" >"$work/files"
    for f in copyright changelog.Debian.gz; do
        grep -q " \./usr/share/doc/$name/$f\$" "$work/files" || fail "$name has no /usr/share/doc/$name/$f"
    done
    case $name in
        libvantix1)
            grep -qx 'activate-noawait ldconfig' "$work/control/triggers" || fail "libvantix1 does not trigger ldconfig"
            grep -q "^libvantix 1 libvantix1 " "$work/control/shlibs" || fail "libvantix1 has no shlibs entry"
            check_symbols "$d" ;;
        *)
            case ", $depends," in
                *", libvantix1 (= $version),"*) ;;
                *) fail "$name does not depend on libvantix1 (= $version)" ;;
            esac ;;
    esac
    case $name in
        vantix-sample) ;;
        *) if echo "$depends" | grep -qi 'qt'; then fail "$name depends on Qt"; fi ;;
    esac
done

# dpkg --root: an empty database, so every system library is missing there; only a dependency on
# one of our own packages must hold.
install_root() {
    target=$work/$1
    shift
    mkdir -p "$target/var/lib/dpkg/info" "$target/var/lib/dpkg/updates"
    : >"$target/var/lib/dpkg/status"
    dpkg --root="$target" --log=/dev/null --force-depends --install "$@" >/dev/null 2>"$work/dpkg.err" ||
        fail "dpkg cannot install $*: $(cat "$work/dpkg.err")"
    if grep -E "(Package|Version of) (libvantix|vantix|python3-vantix)" "$work/dpkg.err"; then
        fail "a dependency between our packages does not hold in $target"
    fi
}
install_root cli "$lib1" "$cli"
sh "$here/smoke-install.sh" "$work/cli" library cli
install_root dev "$lib1" "$dev"
sh "$here/smoke-install.sh" "$work/dev" library dev
install_root app "$lib1" "$app"
sh "$here/smoke-install.sh" "$work/app" library app
# shellcheck disable=SC2086
install_root all $debs
sh "$here/smoke-install.sh" "$work/all"

# The Python module: each top-level module imports from a root with libvantix1 and it alone.
if [ -n "$python" ]; then
    install_root python "$lib1" "$python"
    site=$work/python/usr/lib/python3/dist-packages
    [ -d "$site" ] || fail "python3-vantix has no usr/lib/python3/dist-packages"
    for m in "$site"/*; do
        m=$(basename "$m" .py)
        case $m in *.dist-info | *.egg-info | __pycache__) continue ;; esac
        m=${m%%.cpython-*}
        PYTHONPATH=$site LD_LIBRARY_PATH=$work/python/usr/lib/$(gcc -print-multiarch) \
            python3 -c "import $m" || fail "the Python module $m does not import"
    done
fi
echo "check-packages: $count packages passed"
