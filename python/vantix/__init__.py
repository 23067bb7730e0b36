# SPDX-License-Identifier: MIT
"""The Vantix logic analyzer and pattern generator from Python.

    import vantix
    with vantix.open(virtual=True) as dev:
        cap = dev.capture(interval="5ns")
        print(cap.samples.shape, cap.edges("CH1")[:5])

Patterns from sources, in the text `vantix generate --signal` takes:

    with vantix.open(virtual=True) as dev:
        built = dev.generate(signals=["CH1=clock:1MHz", "CH2=uart:115200:Hi"], once=False)
        print("\n".join(built.describe(continuous=True)))

See docs/python.md. Importing loads neither Qt nor numpy's or the decoders' start; the instrument
is opened by open(), numpy on the first array, libsigrokdecode on the first decode.
"""

from collections import namedtuple as _namedtuple

from . import _vantix
from ._vantix import Capture, Pattern, load, modes
from .errors import (ArgumentError, CaptureTimeoutError, CircuitError, DecodeError, FileError, OpenError,
                     TransferError, VantixError, VantixWarning)

__all__ = ["open", "scan", "load", "modes", "pattern", "Device", "Capture", "Pattern", "SourceReport", "Annotation",
           "Module", "Instrument",
           "ANNOTATION_DTYPE", "VantixError", "OpenError", "TransferError", "CircuitError", "ArgumentError",
           "CaptureTimeoutError", "FileError", "DecodeError", "VantixWarning"]

Annotation = _namedtuple("Annotation", "start end decoder stack row cls texts")
Annotation.__doc__ = ("One decoder annotation: start and end sample, decoder id, stack (the position of its -P decoder), "
                      "row id, class id and its texts (a tuple), the longest first.")
Module = _namedtuple("Module", "number module channels depth")
Module.__doc__ = "An analyzer or generator: its number 1..4, module number, channels and samples it holds."
Instrument = _namedtuple("Instrument", "device_type model hardware_info board default_mode position serial busy")
Instrument.__doc__ = "What scan() finds: DeviceType, model, HardwareInfo, board and the model's own mode."

SourceReport = _namedtuple("SourceReport", "label achieved worst_edge_ns content_words seamless seam")
SourceReport.__doc__ = ("What one source of a Pattern achieves: its label ('CH2 uart 115200 Bd 8N1'), the rate it "
                        "achieves, the placed minus exact time of its edge furthest off (ns), the words until it rests "
                        "(0 when it runs on), whether it repeats seamlessly and, when not, why (seam).")

# Structured-array form of annotations (Capture.decode(as_array=True)).
ANNOTATION_DTYPE = [("start", "u8"), ("end", "u8"), ("decoder", "O"), ("stack", "i4"), ("row", "O"),
                    ("cls", "O"), ("text", "O")]


def _select(virtual):
    if virtual is None or virtual is False:
        return
    _vantix._select_virtual("" if virtual is True else str(virtual))


def _ns(value, what):
    """A time as text ("5ns", "10 ms") or seconds (a number), in nanoseconds."""
    if isinstance(value, str):
        ns = _vantix._time_ns(value)
        if ns is None or ns <= 0:
            raise ArgumentError(f"{what}: '{value}' is not a time like 10ms")
        return ns
    if value <= 0:
        raise ArgumentError(f"{what}: {value} is not more than 0 seconds")
    return int(round(value * 1e9))


def _rate(value):
    """A rate as text ("10MHz", "2.5 MHz") or Hz (a number), in whole Hz."""
    hz = _vantix._rate_hz(value) if isinstance(value, str) else (round(value) if value > 0 else 0)
    if not hz:
        raise ArgumentError(f"clock_rate: '{value}' is not a rate like 10MHz")
    return hz


def _interval(value):
    return value if isinstance(value, str) else f"{int(value)}ns"


_DEFAULT_INTERVAL = "100ns"  # of bits; sources choose theirs


def scan(virtual=None):
    """The attached instruments as Instrument tuples (empty when none), as `vantix scan` reads them."""
    _select(virtual)
    return [Instrument(*found) for found in _vantix._scan()]


def open(virtual=None, mode=None, device=None):  # noqa: A001 (the package's verb, as in vantix.open)
    """Bring the instrument up as the command line does (the same circuit search and messages)
    and return a Device; use it as a context manager so it is closed.

    virtual: None for USB (or what VANTIX_KIT selects); True for the virtual instrument of type 8;
    a type number (7); or an option list as VANTIX_VIRTUAL takes it ("type=7,uart=1:115200:Hi").
    mode: a circuit mode from modes() (default: the model's own).
    device: with several instruments attached, the one to open: its bus position ("1.4") or serial
    number, as scan() lists them (default: VANTIX_DEVICE, else the only one).
    """
    _select(virtual)
    return Device(_vantix._Instrument(mode or "", device or ""))


def _signals(signals):
    if isinstance(signals, str):
        return [signals]
    return [str(s) for s in signals]


def _warn_pattern(built):
    import warnings as _warnings

    for text in _vantix._pattern_warnings(built):
        _warnings.warn(text, VantixWarning, stacklevel=3)
    return built


def pattern(signals, interval=None, channels=8, words=32768, address_range=False, samples_per_address=1,
            length=None, recording=None, range=None):  # noqa: A002 (as --range)
    """Build a generator pattern from sources without an instrument; a Pattern.

    signals: one source or a list of them in the text `vantix generate --signal` takes
    ("CH1=clock:1MHz", "CH2=uart:115200:8E1:Hello\\r\\n", "CH3..CH5=spi:1MHz:A55A"; docs/cli.md).
    interval: "10ns" .. "500ns", or None (or "auto") for the finest at which everything fits.
    channels, words, address_range: the generator it is built for (Device.pattern takes them from
    the instrument's); samples_per_address: what one address of an address-range generator holds
    as the upload packs the samples (4 on a wide board, 2 on a narrow one, for 32,768 words).
    length: 32..256 for a 256-word generator (default: chosen).
    recording: a Capture (vantix.load, Device.capture) that "capture" sources replay, or, with none,
    replayed whole on its own channels those the other sources leave free, samples range=(FIRST, END).
    Raises ArgumentError with the command line's message when a source is wrong or cannot be played
    honestly (a UART frame off by more than 2 %, a level shorter than the interval, too long).
    """
    return _warn_pattern(_vantix._pattern(_signals(signals), _interval(interval or "auto"), int(channels), int(words),
                                          bool(address_range), int(samples_per_address), length, recording,
                                          range))


def _pattern_rows(pattern):
    """(channel index, uint8 array of 0/1) pairs from an array or a mapping."""
    import numpy as np

    if isinstance(pattern, dict):
        items = pattern.items()
    else:
        array = np.asarray(pattern)
        if array.ndim == 1:
            array = array[np.newaxis, :]
        if array.ndim != 2:
            raise ArgumentError(f"pattern: an array of channels x samples, not {array.ndim} dimensions")
        items = enumerate(array)
    rows = []
    for key, bits in items:
        channel = _channel_of(key)
        if isinstance(bits, str):
            raw = np.frombuffer(bits.encode(), dtype=np.uint8)
            bad = np.flatnonzero((raw != ord("0")) & (raw != ord("1")))
            if bad.size:
                char = bits.encode()[bad[0]:bad[0] + 1].decode(errors="replace")
                raise ArgumentError(f"pattern: CH{channel + 1}: '{char}' at bit {bad[0] + 1} is not 0 or 1")
            row = raw - ord("0")
        else:
            row = np.asarray(bits)
            bad = np.flatnonzero((row != 0) & (row != 1))
            if bad.size:
                raise ArgumentError(f"pattern: CH{channel + 1}: {row[bad[0]]} at sample {bad[0]} is not 0 or 1")
            row = row.astype(np.uint8)
        rows.append((channel, np.ascontiguousarray(row)))
    return rows


def _channel_of(key):
    if isinstance(key, str):
        name = key.strip().upper()
        if name.startswith("CH") and name[2:].isdigit() and 1 <= int(name[2:]) <= 32:
            return int(name[2:]) - 1
        raise ArgumentError(f"pattern: '{key}' is no channel CH1..CH32")
    index = int(key)
    if not 0 <= index < 32:
        raise ArgumentError(f"pattern: channel index {index} is not 0..31 (CH1..CH32)")
    return index


class Device:
    """An open instrument (from vantix.open). Every call raises a VantixError subclass on failure;
    a failed bring-up leaves it closed, as the command line exits. Ctrl-C during a capture or a
    generation stops the module, closes the device and raises KeyboardInterrupt."""

    def __init__(self, instrument):
        self._dev = instrument

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def close(self):
        """Stop what generates continuously and close the instrument. Calling it again does nothing."""
        self._dev.close()

    @property
    def is_open(self):
        """Whether the instrument is open."""
        return self._dev.is_open

    @property
    def device_type(self):
        """The DeviceType the instrument reports (8 for the KV-340)."""
        return self._dev.device_type

    @property
    def model(self):
        """The model, as the circuit files name it ("KV-340")."""
        return _vantix._model_name(self._dev.device_type)

    @property
    def external_clock(self):
        """Whether the loaded mode samples on the instrument's clock input (the extclock modes),
        at a rate only the caller knows: give it to capture() as clock_rate."""
        return self._dev.external_clock

    @property
    def hardware_info(self):
        """The HardwareInfo word (command 225)."""
        return self._dev.hardware_info

    @property
    def mode(self):
        """The circuit mode that is loaded."""
        return self._dev.mode

    @property
    def analyzers(self):
        """The circuit's analyzers, as Module tuples."""
        return [Module(*a) for a in self._dev.analyzers()]

    @property
    def generators(self):
        """The circuit's generators, as Module tuples."""
        return [Module(*g) for g in self._dev.generators()]

    def set_mode(self, mode):
        """Load another circuit mode (a name from modes(); None for the model's own)."""
        self._dev.set_mode(mode or "")

    def capture(self, interval="5ns", analyzer=1, samples=None, time=None, timeout="10s", clock_rate=None):
        """Run one capture on an analyzer and read it out; a Capture.

        interval: "5ns" .. "500ns" (or ns as a number); samples / time: keep only the first samples
        or the first time ("500us", or seconds) of it; timeout: give up (CaptureTimeoutError) when
        the capture has not ended after it. The GIL is released while the instrument works.
        clock_rate: in the extclock modes (external_clock), the rate of the clock on the instrument's
        clock input ("10MHz", or Hz as a number): it becomes the capture's sample_rate, so time,
        save() and decoders that time bits work. Without it such a capture has no sample rate and
        a VantixWarning says so, as the command line warns.
        """
        time_ns = None if time is None else _ns(time, "time")
        rate = 0 if clock_rate is None else _rate(clock_rate)
        capture = self._dev.capture(_interval(interval), int(analyzer), None if samples is None else int(samples),
                                    time_ns, _ns(timeout, "timeout") // 1_000_000 or 1, rate)
        if not rate and self._dev.external_clock:
            import warnings as _warnings

            _warnings.warn("the external clock's rate is unknown; the capture has no sample rate (give clock_rate)",
                           VantixWarning, stacklevel=2)
        return capture

    def pattern(self, signals, interval=None, generator=1, length=None, recording=None, range=None):  # noqa: A002
        """Build a pattern from sources on one of this instrument's generators, as `vantix generate
        --signal ... --dry-run` does: its channels, words and kind decide the length and the fit.
        Arguments as vantix.pattern's; play it with generate(pattern)."""
        return _warn_pattern(self._dev.pattern(_signals(signals), _interval(interval or "auto"), int(generator),
                                               length, recording, range))

    def generate(self, pattern=None, interval=None, once=True, generator=None, length=None, start=None, end=None,
                 timeout="10s", duration=None, signals=None, recording=None, range=None):  # noqa: A002
        """Upload a pattern and play it, as `vantix generate` does.

        pattern: a numpy array of channels x samples of 0 and 1 (row 0 is CH1), or a mapping from
        channel names ("CH3") or 0-based indices to bit strings ("0101", sample 0 first) or arrays;
        interval then defaults to "100ns". Or a Pattern (vantix.pattern, Device.pattern), played at
        its interval, length or addresses on the generator it was built on; or, instead of a
        pattern, signals: sources as `vantix generate --signal` takes them (with recording and
        range as in vantix.pattern), built on the generator as Device.pattern builds them, at
        interval or the finest that fits. Returns the Pattern played from sources, else None.
        once: play once and wait for the end (timeout); once=False repeats it until stop_generator()
        or close(), or for duration when given. length (32..256) or start/end (address-range
        generators) as on the command line. Channels the generator does not play are warned about
        (VantixWarning), as the command line does.
        """
        if signals is not None:
            if pattern is not None:
                raise ArgumentError("pattern and signals exclude each other")
            if start is not None or end is not None:
                raise ArgumentError("start/end: with signals the pattern chooses its addresses")
            pattern = self.pattern(signals, interval, 1 if generator is None else generator, length, recording, range)
        elif recording is not None or range is not None:
            raise ArgumentError("recording and range need signals")
        built = pattern if isinstance(pattern, Pattern) else None
        if built is not None:
            if (interval, length, start, end) != (None, None, None, None) and signals is None:
                raise ArgumentError("interval, length, start and end: a Pattern plays with those it was built with")
            if generator is not None and built.generator is not None and generator != built.generator:
                raise ArgumentError(f"generator: the Pattern was built on generator {built.generator}, not {generator}")
            generator = built.generator or generator or 1
            if built.generator is None:
                self._dev.check_pattern(built, int(generator))
            interval = f"{built.interval_ns}ns"
            length, start, end = built.length, built.start, built.end
            rows = [(c, built.samples[c]) for c in built.driven]
        elif pattern is None:
            raise ArgumentError("generate needs a pattern or signals")
        else:
            rows = _pattern_rows(pattern)
        warnings = self._dev.generate(rows, _interval(interval or _DEFAULT_INTERVAL), bool(once),
                                      int(1 if generator is None else generator), length, start, end,
                                      _ns(timeout, "timeout") // 1_000_000 or 1,
                                      -1 if duration is None else _ns(duration, "duration") // 1_000_000)
        if warnings:
            import warnings as _warnings

            for text in warnings:
                _warnings.warn(text, VantixWarning, stacklevel=2)
        return built

    def stop_generator(self, generator=1):
        """Stop a generator and wait until it has stopped."""
        self._dev.stop_generator(int(generator))

    def __repr__(self):
        state = f"{self.model}, {self.mode!r}" if self.is_open else "closed"
        return f"<vantix.Device {state}>"
