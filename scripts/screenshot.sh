#!/bin/sh
# SPDX-License-Identifier: MIT
# Take the documentation's screenshots of vantix-sample on the virtual instrument under Xvfb.
# Builds nothing: run scripts/build.sh first. BUILD_DIR selects another build folder.
set -eu
cd "$(dirname "$0")/.."
bin=${BUILD_DIR:-build}/bin/vantix-sample
[ -x "$bin" ] || { echo "no $bin: build first (sh scripts/build.sh)" >&2; exit 1; }

# The device clock steps with each status read, so the pictures come out the same every time.
export VANTIX_VIRTUAL="${VANTIX_VIRTUAL:-clock=step:50ms}"

shoot() {
    out=$1
    shift
    xvfb-run -a -s "-screen 0 1280x800x24" "$bin" "$@" --screenshot "$out" >/dev/null
    echo "$out"
}

# After start-up on the default model.
shoot docs/screenshot-startup.png --virtual
# The start-up pattern generated continuously (10 ns, 32 words) and captured through the virtual
# instrument's loopback cable.
shoot docs/screenshot.png --virtual --screenshot-capture
# The generator tab while that pattern is being generated.
shoot docs/screenshot-generator.png --virtual --screenshot-capture --screenshot-page 4

# The viewer on the virtual instrument's UART source, decoded: cursors on one byte and the pointer
# on a one-bit pulse (its width is the bit time), then the whole first "Hello".
shot=${BUILD_DIR:-build}/bin/vantix-viewer-screenshot
[ -x "$shot" ] || { echo "no $shot: protocol decoding is not built (libsigrokdecode-dev)" >&2; exit 1; }
for view in byte message; do
    out=docs/screenshot-viewer.png
    [ "$view" = message ] && out=docs/screenshot-viewer-decode.png
    VANTIX_VIRTUAL='clock=step:50ms,uart=1:115200:Hello' \
        xvfb-run -a -s "-screen 0 1280x800x24" "$shot" "$out" "$view" >/dev/null
    echo "$out"
done

# An I2C decoder with a 24xx EEPROM decoder stacked on it, over one write of the I2C source.
out=docs/screenshot-viewer-stacked.png
VANTIX_VIRTUAL='clock=step:50ms,i2c=1:2:100000:0x50:0102' \
    xvfb-run -a -s "-screen 0 1280x800x24" "$shot" "$out" stacked >/dev/null
echo "$out"

# The パターン作成 dialog with a clock, a UART message, a counter, a PRBS and a pulse.
out=docs/screenshot-pattern.png
xvfb-run -a -s "-screen 0 1280x800x24" ${BUILD_DIR:-build}/bin/vantix-pattern-screenshot "$out" >/dev/null
echo "$out"
