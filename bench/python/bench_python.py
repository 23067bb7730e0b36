#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The Python package side by side with the command line, in one run (Google Benchmark cannot time
Python). Run by hand from the source tree after a build:

    PYTHONPATH=build/python python3 bench/python/bench_python.py [SAMPLES_IN_FILE]

Each figure is the best of five runs: a capture into numpy against `vantix capture` of the same
capture to /dev/null, vantix.load against the command line's read of the same session (the
viewer's reader), decoding against `vantix decode`, and the import.
"""
import os
import subprocess
import sys
import tempfile
import time

import vantix

ROOT = os.path.dirname(os.path.abspath(__file__))
CLI = os.environ.get("VANTIX_CLI", os.path.join(ROOT, "..", "..", "build", "bin", "vantix"))
MODE = "100MHz 16ch 256Kbit"  # the deepest capture: 262,144 samples a channel


def best(run, times=5):
    spans = []
    for _ in range(times):
        start = time.perf_counter()
        run()
        spans.append(time.perf_counter() - start)
    return min(spans)


def cli(*args, env=None):
    subprocess.run([CLI, *args], check=True, stdout=subprocess.DEVNULL, env=env)


def row(what, python, reference, name):
    print(f"{what:34s} python {python * 1e3:9.1f} ms   {name} {reference * 1e3:9.1f} ms   ratio {python / reference:5.2f}")


def main():
    samples = int(sys.argv[1]) if len(sys.argv) > 1 else 5_000_000
    env = dict(os.environ, VANTIX_VIRTUAL="")
    env.pop("VANTIX_KIT", None)
    with vantix.open(virtual=True, mode=MODE) as dev:
        py_capture = best(lambda: dev.capture(interval="5ns").samples)
    cli_capture = best(lambda: cli("capture", "--virtual", "--mode", MODE, "-f", "sr", "-o", "/dev/null", env=env))
    row("capture 262,144 x 16 into numpy", py_capture, cli_capture, "vantix capture")

    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "big.sr")
        subprocess.run(["sigrok-cli", "-d", "demo", "--channels", "D0,D1,D2,D3,D4,D5,D6,D7", "--samples",
                        str(samples), "-o", path], check=True)
        py_load = best(lambda: vantix.load(path).packed, 3)
        cli_load = best(lambda: cli("convert", path, "--samples", "1", "-f", "csv", "-o", "/dev/null"), 3)
        row(f"load {samples:,} samples", py_load, cli_load, "vantix convert")
        spec = "uart:rx=D0:baudrate=115200"
        capture = vantix.load(path)
        capture.decode(spec)  # the decoder library's start, once per process as in the program
        py_decode = best(lambda: capture.decode(spec), 3)
        cli_decode = best(lambda: cli("decode", path, "-P", spec), 3)
        row(f"decode uart over {samples:,}", py_decode, cli_decode, "vantix decode ")

    bare = best(lambda: subprocess.run([sys.executable, "-c", "pass"], check=True))
    imported = best(lambda: subprocess.run([sys.executable, "-c", "import vantix"], check=True))
    print(f"{'import vantix':34s} {(imported - bare) * 1e3:9.1f} ms (a bare python3 start subtracted)")


if __name__ == "__main__":
    main()
