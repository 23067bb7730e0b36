# SPDX-License-Identifier: MIT
"""Patterns from sources (vantix.pattern, Device.pattern, generate(signals=)) against the command
line's `generate --signal --dry-run`, and played back through the loopback circuit."""

import csv

import numpy as np
import pytest

import vantix

GENERATOR_MODE = "generator 8ch 32Kbit"  # 8 channels, 32,768 words: generator 1 an address range, 2 not
SIGNALS = ["CH1=clock:3MHz", "CH2=uart:115200:8E1:Hi\\r\\n", "CH3..CH5=spi:1MHz:A55A:mode=1",
           "CH6..CH7=i2c:100kHz:50:W:01", "CH8=prbs9"]


def csv_rows(path):
    """A CSV file's channels as (channels, samples) of 0 and 1."""
    rows = list(csv.reader(path.read_text().splitlines()))
    return np.array([r[1:] for r in rows[1:]], dtype=np.uint8).T


def dry_run(cli, tmp_path, name, *args):
    out = tmp_path / name
    done = cli(["generate", "--virtual", "--mode", GENERATOR_MODE, "-g", "2", *args, "--dry-run", "-o", str(out)])
    return done.stdout.splitlines(), csv_rows(out)


def test_a_pattern_is_what_the_command_line_builds(vantix_device, cli, tmp_path):
    vantix_device.set_mode(GENERATOR_MODE)
    built = vantix_device.pattern(SIGNALS, generator=2)
    offline = vantix.pattern(SIGNALS, channels=8, words=32768)
    vantix_device.close()
    report, samples = dry_run(cli, tmp_path, "cli.csv", *[a for s in SIGNALS for a in ("-s", s)], "--continuous")
    for p in (built, offline):
        np.testing.assert_array_equal(p.samples, samples)
        assert p.describe(continuous=True) == report
    assert (built.interval_ns, built.words, built.start, built.end, built.length) == (25, 32768, None, None, None)
    assert (built.generator, offline.generator, built.driven, built.seamless) == (2, None, list(range(8)), False)
    assert built.lines[0] == "CH1=" + "".join(map(str, samples[0]))
    # As a capture: the command line's file, and what a receiver reads.
    played = built.to_capture()
    played.save(str(tmp_path / "py.csv"))
    assert (tmp_path / "py.csv").read_text() == (tmp_path / "cli.csv").read_text()
    uart = played.decode("uart:rx=CH2:baudrate=115200:parity=even", annotations="uart=rx-data")
    assert [a.texts[0] for a in uart] == ["48", "69", "0D", "0A"]
    assert not built.samples.flags.writeable
    uart = built.sources[1]
    assert (uart.label, uart.seamless, uart.seam) == ("CH2 uart 115200 Bd 8E1", True, None)
    assert abs(uart.worst_edge_ns) <= 12.5 and uart.achieved.endswith("(-0.015 %)") and uart.content_words > 0
    # Replaying the command line's file, as --from and --range: the channels no signal drives.
    recording = vantix.load(str(tmp_path / "cli.csv"))
    replay = vantix.pattern("CH8=const:1", recording=recording, range=(100, 3000))
    report, samples = dry_run(cli, tmp_path, "replay.csv", "--from", str(tmp_path / "cli.csv"), "--range",
                              "100:3000", "-s", "CH8=const:1")
    np.testing.assert_array_equal(replay.samples, samples)
    assert replay.describe() == report
    picked = vantix.pattern(["CH3=capture:0:100", "CH4=clock:1MHz"], recording=recording)
    assert picked.driven == [2, 3] and picked.sources[0].label == "CH3 replay"


def test_the_seam_of_a_repetition_is_named():
    seam = vantix.pattern("CH1=clock:3MHz", channels=8, words=256)
    assert (seam.interval_ns, seam.length, seam.seamless) == (10, 256, False)
    assert seam.describe(continuous=True)[-1] == ("continuous: seam at word 256 (back to 0) in CH1 clock 3 MHz: "
                                                 "a repetition holds 7.68 of its cycles")
    assert seam.sources[0].seam == "a repetition holds 7.68 of its cycles"
    assert len(seam.describe()) == 2  # the seam is said for continuous output only
    assert vantix.pattern("CH1=uart:1MHz:A", interval="500ns", words=256).length == 32


def test_sources_played_on_the_loopback_come_back_bit_for_bit(vantix_device):
    vantix_device.set_mode("loopback")
    built = vantix_device.generate(signals=["CH1=uart:1M:Hi", "CH2..CH4=spi:2MHz:A55A:mode=3",
                                            "CH5..CH6=i2c:400kHz:50:W:01:50:R:1"], once=False)
    capture = vantix_device.capture(interval=f"{built.interval_ns}ns")
    vantix_device.stop_generator()
    sent = built.samples[built.driven]
    got = capture.samples[built.driven]
    assert got.shape[1] == built.words
    shift = next(k for k in range(built.words) if np.array_equal(got, np.roll(sent, -k, axis=1)))
    # The same Pattern plays again as it was built.
    vantix_device.generate(built, once=False)
    again = vantix_device.capture(interval=f"{built.interval_ns}ns").samples[built.driven]
    vantix_device.stop_generator()
    assert any(np.array_equal(again, np.roll(sent, -k, axis=1)) for k in range(built.words)), shift


@pytest.mark.parametrize("call, message", [
    (lambda d: d.pattern("CH1=clock:fast"), "signal CH1=clock:fast: clock: 'fast' is not a frequency like 1MHz"),
    (lambda d: d.pattern("CH9=clock:1MHz"), "CH9 is beyond generator 1's 8 channels"),
    (lambda d: d.pattern("CH1=uart:4500000:Hi", interval="100ns"),
     "CH1 uart 4500000 Bd 8N1: a frame runs at 4347826.1 Bd (-3.382 %) at 100 ns, beyond the ±2 % a receiver "
     "tolerates"),
    (lambda d: d.pattern("CH2=uart:115200:Hello\\r\\n"),
     "no output interval fits: the pattern needs 1,285 words at 500 ns (642.5 µs); generator 1 holds 256"),
    (lambda d: d.pattern("CH1=clock:1MHz", interval="7ns"),
     "interval: '7ns' is not one of 10ns, 25ns, 50ns, 100ns, 250ns, 500ns, auto"),
    (lambda d: d.pattern("CH1=capture"), "signal CH1=capture: a capture source needs recording= (a Capture)"),
    (lambda d: d.pattern("CH1=clock:1MHz", length=100), "length: 100 is not 32, 64, 128 or 256"),
    (lambda d: d.pattern("CH1=clock:1MHz", generator=2), "the circuit \"200MHz 8ch 32Kbit\" has 1 generator(s), not 2"),
    (lambda d: d.generate(vantix.pattern("CH1=clock:1MHz")),
     "the Pattern was built for a generator of 8 channels and 32,768 words; generator 1 has 8 channels and 256 "
     "words"),
    (lambda d: d.generate(d.pattern("CH1=clock:1MHz"), interval="10ns"),
     "interval, length, start and end: a Pattern plays with those it was built with"),
    (lambda d: d.generate({0: "01"}, signals="CH1=clock:1MHz"), "pattern and signals exclude each other"),
])
def test_sources_that_cannot_be_played_are_refused(vantix_device, call, message):
    with pytest.raises(vantix.ArgumentError) as error:
        call(vantix_device)
    assert str(error.value) == message
    assert vantix_device.is_open


def test_refusals_are_the_command_lines(cli):
    # The command line names its option where Python names the argument.
    for signal, interval in (("CH1=clock:fast", "auto"), ("CH1=uart:4500000:Hi", "100ns")):
        with pytest.raises(vantix.ArgumentError) as error:
            vantix.pattern(signal, interval=interval, words=256)
        expected = cli(["generate", "--virtual", "-s", signal, "-i", interval], check=False)
        assert expected.returncode == 2
        assert expected.stderr == f"vantix: {str(error.value).replace('signal ', '--signal ', 1)}\n"


@pytest.mark.parametrize("board, per_address", [("wide", 4), ("narrow", 2)])
def test_an_address_range_generator_plays_the_words_built(board, per_address):
    # The upload packs four samples an address on a wide board, two on a narrow one.
    with vantix.open(virtual=f"board={board}", mode=GENERATOR_MODE) as device:
        built = device.generate(signals="CH1=uart:1M:gap=1:AB", interval="100ns", once=False)
        got = device.capture(interval="100ns").samples[0]
        device.stop_generator()
        words = -(-250 // per_address) * per_address  # 250 words of message, in whole addresses
        assert (built.words, built.start, built.end) == (words, 0, words // per_address - 1)
        np.testing.assert_array_equal(got[words:], got[:-words])  # round and round
        assert any(np.array_equal(got[:words], np.roll(built.samples[0], -k)) for k in range(words))
        offline = vantix.pattern("CH1=uart:1M:gap=1:AB", interval="100ns", address_range=True,
                                 samples_per_address=per_address)
        device.generate(offline, once=True)
        with pytest.raises(vantix.ArgumentError, match="samples an address"):
            device.generate(vantix.pattern("CH1=uart:1M:A", address_range=True, samples_per_address=8 // per_address))
