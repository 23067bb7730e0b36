#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Play a counter on the generator and capture it back through the loopback (virtual instrument)."""
import numpy as np

import vantix

# Sample i carries i in its bits: CH1 toggles every sample, CH2 every second one, ...
pattern = (np.arange(256)[None, :] >> np.arange(8)[:, None]) & 1
with vantix.open(virtual=True) as dev:
    dev.generate(pattern, interval="100ns", once=False)
    cap = dev.capture(interval="100ns", samples=1024)
    dev.stop_generator()
steps = np.diff(cap.packed.astype(np.int64)) % 256
print(f"{len(cap)} samples at {cap.sample_rate} Hz; CH1 has {len(cap.edges('CH1'))} edges")
print("the counter came back bit for bit:", bool(np.all(steps == 1)))
