#!/bin/sh
# SPDX-License-Identifier: MIT
# Every file type the desktop entry declares is defined by the package's own MIME file, so
# "open with" offers the application on a system without libsigrok or GTKWave.
# Usage: mime_types.sh MIME.xml ENTRY.desktop
set -eu
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir "$dir/packages"
cp "$1" "$dir/packages/"
# update-mime-database exits 0 on a file it cannot parse; what it wrote is what counts.
update-mime-database "$dir" >/dev/null 2>&1
for type in $(sed -n 's/^MimeType=//p' "$2" | tr ';' ' '); do
    if ! grep -qx "$type" "$dir/types" && ! grep -q "^$type " "$dir/aliases"; then
        echo "$type is declared by the desktop entry but not defined by $1" >&2
        exit 1
    fi
done
grep -q '\*\.sr$' "$dir/globs" && grep -q '\*\.vcd$' "$dir/globs"
