# SPDX-License-Identifier: MIT
"""The instrument from Python against the command line, on the virtual instrument."""

import csv
import os
import struct
import subprocess
import sys
import textwrap

import numpy as np
import pytest

import vantix


def test_import_loads_neither_qt_nor_numpy():
    code = ("import sys, vantix; maps = open('/proc/self/maps').read();"
            "print('Qt6' in maps or 'libQt' in maps, 'numpy' in sys.modules)")
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True).stdout
    assert out.split() == ["False", "False"]


def test_device_describes_the_instrument(vantix_device):
    assert vantix_device.model == "KV-340"
    assert vantix_device.mode == "200MHz 8ch 32Kbit"
    assert vantix_device.analyzers == [vantix.Module(1, 8, 8, 32638)]
    assert [g.channels for g in vantix_device.generators] == [8]
    vantix_device.set_mode("100MHz 16ch 256Kbit")
    assert vantix_device.analyzers[0].channels == 16
    vantix_device.close()
    assert not vantix_device.is_open
    assert vantix.scan(virtual=True)[0].model == "KV-340"


def test_scan_lists_every_instrument_and_open_chooses_one():
    # Two instruments, the first held by another program, as the command line's --device test has them.
    two = "devices=2,busy=1,serial=SN-A:SN-B"
    found = vantix.scan(virtual=two)
    assert [(f.position, f.serial, f.busy, f.board) for f in found] == [
        ("1.2", "SN-A", True, None),
        ("1.3", "SN-B", False, "wide"),
    ]
    for choice in ("1.3", "SN-B"):
        with vantix.open(virtual=two, device=choice) as device:
            assert device.model == "KV-340"
    for choice, message in (("SN-A", "result 19"), ("1.9", "result 33")):
        with pytest.raises(vantix.OpenError, match=message):
            vantix.open(virtual=two, device=choice)
    assert "VANTIX_DEVICE" not in os.environ


def test_capture_equals_the_command_lines_csv(vantix_device, cli, tmp_path):
    capture = vantix_device.capture(interval="10ns", samples=3000)
    capture.save(str(tmp_path / "py.csv"))
    vantix_device.close()
    cli(["capture", "--virtual", "-i", "10ns", "--samples", "3000", "-o", str(tmp_path / "cli.csv")])
    text = (tmp_path / "cli.csv").read_text()
    assert (tmp_path / "py.csv").read_text() == text
    rows = list(csv.reader(text.splitlines()))
    assert rows[0][1:] == capture.channel_names
    columns = np.array([r[1:] for r in rows[1:]], dtype=np.uint8).T
    np.testing.assert_array_equal(capture.samples, columns)
    assert capture.sample_rate == 100_000_000 and len(capture) == 3000
    assert capture.samples.base is not None and not capture.samples.flags.writeable
    np.testing.assert_array_equal(capture["CH2"], capture[1])
    np.testing.assert_array_equal(capture.edges("CH2"), np.flatnonzero(np.diff(columns[1].astype(int))) + 1)
    np.testing.assert_array_equal(capture.edges(0, "rising"), np.arange(1, 3000, 2))
    np.testing.assert_array_equal(capture.packed, (columns.astype(np.uint8) << np.arange(8)[:, None]).sum(0))


def test_generated_pattern_comes_back_bit_for_bit(vantix_device):
    pattern = np.random.default_rng(7).integers(0, 2, size=(8, 256), dtype=np.uint8)
    vantix_device.generate(pattern, interval="100ns", once=False)
    capture = vantix_device.capture(interval="100ns", samples=2048)
    vantix_device.stop_generator()
    got = capture.samples
    shift = next(k for k in range(256) if np.array_equal(got[:, :256], np.roll(pattern, -k, axis=1)))
    np.testing.assert_array_equal(got, np.tile(np.roll(pattern, -shift, axis=1), 8))


def test_generate_takes_a_mapping_and_warns_as_the_command_line(vantix_device, cli):
    with pytest.warns(vantix.VantixWarning) as warned:
        vantix_device.generate({"CH1": "01", 11: [0, 1, 1, 1]}, once=True)
    cli_run = cli(["generate", "--virtual", "-p", "CH1=01;CH12=0111"])
    assert [f"vantix: warning: {w.message}\n" for w in warned] == [cli_run.stderr]


def test_external_clock_takes_the_callers_rate(vantix_device, cli, tmp_path):
    vantix_device.set_mode("extclock 16ch 32Kbit")
    assert vantix_device.external_clock
    with pytest.warns(vantix.VantixWarning, match="external clock's rate is unknown"):
        unknown = vantix_device.capture(samples=100)
    assert (unknown.sample_rate, unknown.period_ns) == (0, 0)
    with pytest.raises(vantix.DecodeError, match="needs the sample rate"):
        unknown.decode("uart:rx=CH1:baudrate=115200")
    with pytest.raises(vantix.ArgumentError, match="give clock_rate"):
        vantix_device.capture(time="1us")
    for rate in ("10MHz", 10e6):
        known = vantix_device.capture(clock_rate=rate, time="2us")
        assert (len(known), known.sample_rate, known.period_ns) == (20, 10_000_000, 100)
    known.decode("uart:rx=CH1:baudrate=115200")
    known.save(str(tmp_path / "py.vcd"))
    odd = vantix_device.capture(clock_rate="3 MHz", samples=4)
    assert (odd.sample_rate, odd.period_ns) == (3_000_000, 0)
    for bad in ("fast", 0, -1):
        with pytest.raises(vantix.ArgumentError, match="clock_rate: '.*' is not a rate like 10MHz"):
            vantix_device.capture(clock_rate=bad)
    vantix_device.set_mode(None)
    assert not vantix_device.external_clock
    with pytest.raises(vantix.ArgumentError, match="clock_rate is for the extclock modes"):
        vantix_device.capture(clock_rate="10MHz")
    vantix_device.close()
    cli(["capture", "--virtual", "--mode", "extclock 16ch 32Kbit", "--clock-rate", "10MHz", "--time", "2us",
         "-o", str(tmp_path / "cli.vcd")])
    assert (tmp_path / "py.vcd").read_text() == (tmp_path / "cli.vcd").read_text()


@pytest.mark.parametrize("call, message", [
    (lambda d: d.capture(interval="7ns"), "interval: '7ns' is not one of 5ns, 10ns, 25ns, 50ns, 100ns, 250ns, 500ns"),
    (lambda d: d.capture(analyzer=2), "the circuit \"200MHz 8ch 32Kbit\" has 1 analyzer(s), not 2"),
    (lambda d: d.generate({"CH1": "01a"}), "pattern: CH1: 'a' at bit 3 is not 0 or 1"),
    (lambda d: d.generate(np.full((1, 4), 2)), "pattern: CH1: 2 at sample 0 is not 0 or 1"),
    (lambda d: d.generate(np.zeros((1, 262145))), "pattern: CH1 has more than 262144 bits"),
    (lambda d: d.generate({"X1": "0"}), "pattern: 'X1' is no channel CH1..CH32"),
    (lambda d: d.generate({0: "0"}, length=100), "length: 100 is not 32, 64, 128 or 256"),
    (lambda d: d.set_mode("nonsense"), "unknown mode 'nonsense' (vantix.modes() lists them)"),
    (lambda d: d.capture(samples=10)["CLK"], "no channel named 'CLK' in the capture"),
    (lambda d: d.capture(samples=10).edges(0, "up"), "edges: kind 'up' is not 'both', 'rising' or 'falling'"),
])
def test_bad_arguments_are_refused(vantix_device, call, message):
    with pytest.raises(vantix.ArgumentError) as error:
        call(vantix_device)
    assert str(error.value) == message
    assert vantix_device.is_open


def transfers_of_bring_up(tmp_path):
    """How many transfers the bring-up takes, from the virtual instrument's wire trace."""
    trace = tmp_path / "t.pcap"
    vantix.open(virtual=f"trace={trace}").close()
    data, at, records = trace.read_bytes(), 24, 0
    while at < len(data):
        at += 16 + struct.unpack_from("<I", data, at + 8)[0]
        records += 1
    return records // 2


@pytest.mark.parametrize("options, kind", [
    ("devices=0", vantix.OpenError),
    ("register=fail", vantix.OpenError),
    ("nstatus=1", vantix.CircuitError),
    ("badprops", vantix.CircuitError),
])
def test_bring_up_faults_raise_the_command_lines_message(options, kind, cli):
    with pytest.raises(kind) as error:
        vantix.open(virtual=options)
    expected = cli(["capture", "--virtual", "-f", "csv", "-o", os.devnull], virtual=options, check=False)
    assert expected.returncode == 1
    assert f"vantix: {error.value}\n" == expected.stderr
    with vantix.open(virtual=True) as device:  # the failed open left nothing open
        assert device.is_open


def test_a_failed_transfer_raises_and_the_device_stays_usable(tmp_path):
    first = transfers_of_bring_up(tmp_path) + 1
    with vantix.open(virtual=f"fail={first}") as device:
        with pytest.raises(vantix.TransferError) as error:
            device.capture()
        assert error.value.result is not None and "(result" in str(error.value)
        assert len(device.capture(samples=100)) == 100


@pytest.mark.parametrize("call", ["device.capture(timeout='3600s')", "device.generate({0: '01'}, once=False, duration='3600s')"])
def test_ctrl_c_stops_the_module_and_closes(call):
    script = textwrap.dedent(f"""
        import os, signal, threading, vantix
        device = vantix.open(virtual="arm=3600s")
        threading.Timer(0.5, os.kill, (os.getpid(), signal.SIGINT)).start()
        try:
            {call}
        except KeyboardInterrupt:
            print("interrupted", device.is_open)
    """)
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=60)
    assert done.stdout == "interrupted False\n", done.stderr


def test_other_threads_run_while_the_instrument_works(vantix_device):
    # With the GIL held through the capture's 300 ms arming delay, the counting thread could not run.
    import threading

    counted, done = [0], threading.Event()

    def count():
        while not done.is_set():
            counted[0] += 1

    worker = threading.Thread(target=count)
    worker.start()
    try:
        before = counted[0]
        vantix_device.capture(samples=10)
        during = counted[0] - before
    finally:
        done.set()
        worker.join()
    assert during > 1000, during


@pytest.mark.parametrize("option, environment, device_type", [
    (None, "", 8),
    (None, "type=9", 9),
    ("--vantix-device=type=7,board=narrow", "type=9", 7),
])
def test_the_fixture_is_the_virtual_instrument_the_options_name(tmp_path, option, environment, device_type):
    (tmp_path / "test_it.py").write_text(
        f"def test_it(vantix_device):\n    assert vantix_device.device_type == {device_type}\n")
    env = dict(os.environ, VANTIX_VIRTUAL=environment)
    env.pop("VANTIX_KIT", None)
    done = subprocess.run([sys.executable, "-m", "pytest", "-q", "-p", "no:cacheprovider", str(tmp_path),
                           *([option] if option else [])], env=env, cwd=tmp_path, capture_output=True, text=True)
    assert done.returncode == 0, done.stdout + done.stderr
