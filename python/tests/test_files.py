# SPDX-License-Identifier: MIT
"""Files and decoders from Python against sigrok-cli and `vantix decode`."""

import gc
import json
import shutil
import subprocess

import numpy as np
import pytest

import vantix


@pytest.mark.skipif(not shutil.which("sigrok-cli"), reason="sigrok-cli is not installed")
def test_load_of_a_sigrok_cli_file_equals_its_csv(tmp_path):
    path = str(tmp_path / "demo.sr")
    channels = ",".join(f"D{i}" for i in range(8))
    subprocess.run(["sigrok-cli", "-d", "demo", "--channels", channels, "--samples", "5000", "-o", path], check=True)
    text = subprocess.run(["sigrok-cli", "-i", path, "-O", "csv"], capture_output=True, text=True, check=True).stdout
    rows = [line.split(",") for line in text.splitlines() if line and not line.startswith((";", "logic"))]
    capture = vantix.load(path)
    np.testing.assert_array_equal(capture.samples, np.array(rows, dtype=np.uint8).T)
    assert capture.channel_names == channels.split(",") and capture.sample_rate == 200_000
    assert capture.start_time is None


@pytest.mark.parametrize("content", [None, b"not a zip"])
def test_load_refuses_what_is_no_session(tmp_path, content):
    path = tmp_path / "x.sr"
    if content is not None:
        path.write_bytes(content)
    with pytest.raises(vantix.FileError):
        vantix.load(str(path))


UART = "uart=1:115200:Hello\\, world,i2c=6:7:100000:0x50:0102"
STACKS = ["uart:rx=CH1:baudrate=115200", "i2c:scl=CH6:sda=CH7,eeprom24xx"]


def test_decoding_equals_vantix_decode(tmp_path, cli):
    with vantix.open(virtual=UART) as device:
        capture = device.capture(interval="500ns")
    path = str(tmp_path / "bus.sr")
    capture.save(path)
    for filter_ in (None, "uart=rx-data"):
        args = ["decode", path, "--json"] + [a for s in STACKS for a in ("-P", s)] + (["-A", filter_] if filter_ else [])
        expected = [json.loads(line) for line in cli(args).stdout.splitlines()]
        found = capture.decode(STACKS, annotations=filter_)
        # Separate stacks interleave by the pieces they are fed in; each stack's own come in order.
        assert sorted([vantix.Annotation(e["start"], e["end"], e["decoder"], e["stack"], e["row"], e["class"],
                                         tuple(e["texts"])) for e in expected], key=lambda a: a.stack) == \
            sorted(found, key=lambda a: a.stack)
    assert {a.decoder for a in found} == {"uart"} and gc.isenabled()
    assert b"Hello, world" in bytes.fromhex("".join(a.texts[0] for a in capture.decode(STACKS[0], "uart=rx-data")))
    # The table holds the same annotations, with their first text.
    everything = capture.decode(STACKS)
    table = capture.decode(STACKS, as_array=True)
    assert table.tolist() == [(*a[:6], a.texts[0] if a.texts else "") for a in everything]
    assert len({*everything}) == len(everything)  # immutable, so hashable
    assert len(capture.decode(STACKS, annotations="uart=rx-break", as_array=True)) == 0
    # A file read back decodes the same.
    assert vantix.load(path).decode(STACKS) == everything


def test_decoder_errors_are_the_command_lines(tmp_path, cli):
    with vantix.open(virtual=True) as device:
        capture = device.capture(samples=1000)
    path = str(tmp_path / "c.sr")
    capture.save(path)
    for spec in ("nosuch:rx=CH1", "uart:rx=CH9"):
        with pytest.raises(vantix.ArgumentError) as error:
            capture.decode(spec)
        # The command line adds where to find the decoders' names.
        assert cli(["decode", path, "-P", spec], check=False).stderr.startswith(f"vantix: {error.value}")


def test_save_refuses_an_unknown_format_and_an_unwritable_path(tmp_path):
    with vantix.open(virtual=True) as device:
        capture = device.capture(samples=10)
    with pytest.raises(vantix.ArgumentError):
        capture.save(str(tmp_path / "x.bin"))
    with pytest.raises(vantix.FileError):
        capture.save(str(tmp_path / "missing" / "x.vcd"))
    capture.save(str(tmp_path / "x.bin"), format="vcd")
    assert (tmp_path / "x.bin").read_text().startswith("$")


@pytest.mark.parametrize("example", ["loopback.py", "uart_bytes.py", "analysis.py", "sources.py"])
def test_examples_run(example, tmp_path):
    import os
    import sys

    root = os.path.join(os.path.dirname(__file__), "..", "..", "examples")
    done = subprocess.run([sys.executable, os.path.join(root, example), str(tmp_path / "a.vcd")], cwd=tmp_path,
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    assert "False" not in done.stdout
