#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The Python package side by side with the command line and the viewer, in one run (Google
Benchmark cannot time Python). Run by hand from the source tree after building vantix_python,
vantix_cli_program and bench_viewer_open, with Debian's python3 (the one the module is built for):

    PYTHONPATH=build/python /usr/bin/python3 bench/python/bench_python.py [LOAD_SAMPLES [DECODE_SAMPLES]]

Each pair runs interleaved, python then reference, ROUNDS times, and the best of each side is
shown: a capture into numpy against `vantix capture` of the same capture to /dev/null (262,144 x
16 channels, the deepest; then with the virtual instrument's 300 ms trigger wait cut to 1 ms, so
that the software is what is timed; and 2,048 x 32 channels, the widest analyzer, the loopback
circuit's second);
vantix.load of a LOAD_SAMPLES x 16-channel session (default 50,000,000) against the viewer's open
of it (its read and edge summary, timed inside bench_viewer_open); uart decoding of a sigrok-cli
demo session (DECODE_SAMPLES, default 2,000,000) into a list against `vantix decode` printing the
same annotations (the list's later release not counted, as the program's exit frees nothing);
the import; and vantix.pattern building a 32,768-word pattern of each of a few sources (bench_pattern
times the library alone).
"""
import os
import subprocess
import sys
import tempfile
import time
import zipfile

import numpy as np

import vantix

ROOT = os.path.dirname(os.path.abspath(__file__))
BIN = os.environ.get("VANTIX_BIN", os.path.join(ROOT, "..", "..", "build", "bin"))
CLI = os.path.join(BIN, "vantix")
VIEWER_OPEN = os.path.join(BIN, "bench_viewer_open")
MODE = "100MHz 16ch 256Kbit"  # the deepest capture: 262,144 samples a channel
QUICK = "arm=1ms"  # the virtual instrument's wait from the start of a capture to its trigger
ROUNDS = 5
CHUNK = 2 * 1024 * 1024  # samples of a logic-1-N member: 4 MiB, as sigrok writes them


def seconds(run):
    start = time.perf_counter()
    run()
    return time.perf_counter() - start


def cli(*args, env=None):
    subprocess.run([CLI, *args], check=True, stdout=subprocess.DEVNULL, env=env)


def side_by_side(what, python, reference, name, rounds=ROUNDS):
    ours, theirs = [], []
    for _ in range(rounds):
        ours.append(python())
        theirs.append(reference())
    py, ref = min(ours), min(theirs)
    print(f"{what:36s} python {py * 1e3:9.1f} ms   {name:16s} {ref * 1e3:9.1f} ms   ratio {py / ref:5.2f}",
          flush=True)


def write_session(path, samples, channels=16):
    """A busy session in sigrok's layout: channel c toggles every (c % 12 + 1) * 21 samples."""
    metadata = ("[global]\nsigrok version=0.5.2\n\n[device 1]\ncapturefile=logic-1\n"
                f"total probes={channels}\nsamplerate=200 MHz\ntotal analog=0\n"
                + "".join(f"probe{c + 1}=CH{c + 1}\n" for c in range(channels)) + "unitsize=2\n")
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=1) as archive:
        archive.writestr("version", "2")
        archive.writestr("metadata", metadata)
        for n, first in enumerate(range(0, samples, CHUNK)):
            index = np.arange(first, min(first + CHUNK, samples)) // 7
            word = np.zeros(index.size, dtype=np.uint16)
            for c in range(channels):
                word |= (((index // ((c % 12 + 1) * 3)) & 1) << c).astype(np.uint16)
            archive.writestr(f"logic-1-{n + 1}", word.astype("<u2").tobytes())


def main():
    load_samples = int(sys.argv[1]) if len(sys.argv) > 1 else 50_000_000
    decode_samples = int(sys.argv[2]) if len(sys.argv) > 2 else 2_000_000
    env = dict(os.environ, VANTIX_VIRTUAL="")
    env.pop("VANTIX_KIT", None)

    def captures(what, options, mode, analyzer, interval="5ns"):
        def py_capture():
            with vantix.open(virtual=options or True, mode=mode) as dev:
                return seconds(lambda: dev.capture(interval=interval, analyzer=analyzer).samples)

        run_env = dict(env, VANTIX_VIRTUAL=options)
        side_by_side(what, py_capture,
                     lambda: seconds(lambda: cli("capture", "--virtual", "--mode", mode, "-a", str(analyzer), "-i",
                                                 interval, "-f", "sr", "-o", "/dev/null", env=run_env)),
                     "vantix capture")

    captures("capture 262,144 x 16 into numpy", "", MODE, 1)
    captures("the same, trigger after 1 ms", QUICK, MODE, 1)
    captures("capture 2,048 x 32, trigger after 1 ms", QUICK, "loopback", 2, "10ns")

    with tempfile.TemporaryDirectory() as folder:
        big = os.path.join(folder, "big.sr")
        write_session(big, load_samples)

        def py_load():
            start = time.perf_counter()
            capture = vantix.load(big)
            capture.packed
            spent = time.perf_counter() - start
            del capture
            return spent

        def viewer_open():
            return float(subprocess.run([VIEWER_OPEN, big], check=True, capture_output=True, text=True).stdout)

        side_by_side(f"load {load_samples:,} x 16", py_load, viewer_open, "viewer open", 3)
        os.remove(big)

        demo = os.path.join(folder, "demo.sr")
        subprocess.run(["sigrok-cli", "-d", "demo", "--channels", "D0,D1,D2,D3,D4,D5,D6,D7", "--samples",
                        str(decode_samples), "-o", demo], check=True)
        spec = "uart:rx=D0:baudrate=115200"
        capture = vantix.load(demo)
        count = len(capture.decode(spec))  # the decoder library's start, once per process as in the program
        def py_decode():
            start = time.perf_counter()
            found = capture.decode(spec)
            spent = time.perf_counter() - start
            del found
            return spent

        side_by_side(f"decode uart, {count:,} annotations", py_decode,
                     lambda: seconds(lambda: cli("decode", demo, "-P", spec)), "vantix decode")

    bare = min(seconds(lambda: subprocess.run([sys.executable, "-c", "pass"], check=True)) for _ in range(ROUNDS))
    imported = min(seconds(lambda: subprocess.run([sys.executable, "-c", "import vantix"], check=True))
                   for _ in range(ROUNDS))
    print(f"{'import vantix':36s} {(imported - bare) * 1e3:9.1f} ms (a bare python3 start subtracted)")

    for signal in ("CH1=clock:3MHz", "CH1..CH8=counter", "CH1=uart:1M:" + "Hello" * 6, "CH1..CH8=random"):
        best = min(seconds(lambda: vantix.pattern(signal, interval="10ns", words=32768).samples)
                   for _ in range(ROUNDS))
        print(f"{'pattern ' + signal[:28]:36s} {best * 1e3:9.2f} ms (32,768 words at 10 ns, samples included)")


if __name__ == "__main__":
    main()
