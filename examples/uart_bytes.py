#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Decode the bytes a UART sends (the virtual instrument's serial signal on CH1)."""
import vantix

with vantix.open(virtual="uart=1:115200:Hello\\, world") as dev:
    cap = dev.capture(interval="500ns")  # 16 ms: 17 samples a bit at 115200 baud
data = bytes(int(a.texts[0], 16) for a in cap.decode("uart:rx=CH1:baudrate=115200", annotations="uart=rx-data"))
print(data)
