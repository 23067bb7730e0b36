#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Build a pattern from sources as `vantix generate --signal` takes them, read its UART back with
a decoder, play it through the loopback (virtual instrument) and check the capture against it."""
import numpy as np

import vantix

SIGNALS = ["CH1=clock:1MHz", "CH2=uart:1M:8E1:Hi\\r\\n", "CH3..CH5=spi:2MHz:A55A:mode=3"]

with vantix.open(virtual=True, mode="loopback") as dev:
    built = dev.generate(signals=SIGNALS, once=False)  # at the finest interval that fits
    cap = dev.capture(interval=f"{built.interval_ns}ns")
    dev.stop_generator()
print("\n".join(built.describe(continuous=True)))

sent = built.to_capture().decode("uart:rx=CH2:baudrate=1000000:parity=even", annotations="uart=rx-data")
print("the UART sends", bytes(int(a.texts[0], 16) for a in sent))
# The analyzer starts at any word of the running generator: the capture is the pattern rotated.
want, got = built.samples[built.driven], cap.samples[built.driven]
print("the capture is the pattern:", any(np.array_equal(got, np.roll(want, -k, axis=1)) for k in range(built.words)))
