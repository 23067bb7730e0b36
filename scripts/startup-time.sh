#!/bin/sh
# SPDX-License-Identifier: MIT
# Time whole runs of a command (wall clock and CPU, children included) and print the minimum
# and median of each over RUNS runs (default 30). Usage: startup-time.sh COMMAND [ARGS...]
set -eu
runs=${RUNS:-30}
python3 - "$runs" "$@" <<'PY'
import os, resource, statistics, subprocess, sys, time
runs = int(sys.argv[1]); cmd = sys.argv[2:]
wall, cpu = [], []
for _ in range(runs):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    t0 = time.perf_counter()
    subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    wall.append((time.perf_counter() - t0) * 1e3)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu.append(((after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)) * 1e3)
print(f"{' '.join(cmd)}: {runs} runs; wall min {min(wall):.1f} ms, median {statistics.median(wall):.1f} ms; "
      f"CPU min {min(cpu):.1f} ms, median {statistics.median(cpu):.1f} ms")
PY
