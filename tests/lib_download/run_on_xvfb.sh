#!/bin/sh
# SPDX-License-Identifier: MIT
# Run a command on a private Xvfb server that picks a free display itself (no lock-file race).
set -u
dir=$(mktemp -d)
# -noreset: a server that resets when its last client leaves refuses the next test for a moment.
Xvfb -displayfd 3 -nolisten tcp -noreset 3>"$dir/display" 2>/dev/null &
server=$!
tries=0
while [ ! -s "$dir/display" ]; do
  tries=$((tries + 1))
  if [ "$tries" -gt 100 ] || ! kill -0 "$server" 2>/dev/null; then
    echo "Xvfb did not start" >&2
    rm -rf "$dir"
    exit 1
  fi
  sleep 0.1
done
DISPLAY=":$(cat "$dir/display")" "$@"
status=$?
kill "$server" 2>/dev/null
wait "$server" 2>/dev/null
rm -rf "$dir"
exit "$status"
