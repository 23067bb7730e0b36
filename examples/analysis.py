#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""A capture to a numpy analysis: each channel's frequency and duty cycle, and a saved copy."""
import sys

import numpy as np

import vantix

with vantix.open(virtual=True) as dev:
    cap = dev.capture(interval="10ns")
for name, row in zip(cap.channel_names, cap.samples):
    rising = cap.edges(name, "rising")
    if len(rising) < 2:
        print(f"{name}: steady {row[0]}")
        continue
    period = np.mean(np.diff(rising)) / cap.sample_rate
    print(f"{name}: {1 / period / 1e6:8.3f} MHz, duty {row.mean():.0%}")
cap.save(sys.argv[1] if len(sys.argv) > 1 else "capture.vcd")
