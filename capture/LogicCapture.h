// SPDX-License-Identifier: MIT
// A logic capture of any length in one packed block: what the viewer and the decoders work on,
// whether it came from an analyzer slot or from a sigrok session file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "capture/Capture.h"

namespace vantix::capture {

struct LogicCapture {
    int channels = 0;
    int unitSize = 1;  // bytes per sample: 1, 2, 4 or 8
    int64_t sampleCount = 0;
    uint64_t sampleRateHz = 0;       // 0 = unknown
    std::vector<std::string> names;  // one per channel
    // A session file's probe number (from 1) of each channel, where its numbers have gaps; empty:
    // channel c is number c + 1.
    std::vector<int> probes;
    std::vector<uint8_t>
        data;  // sample-major packed, unitSize bytes per sample, little-endian, bit c = channel c
};

// Whether packed samples of this many bytes each are ones this model holds: 1, 2, 4 or 8.
inline bool isUnitSize(int bytes) {
    return bytes == 1 || bytes == 2 || bytes == 4 || bytes == 8;
}

// Smallest unit size of 1, 2, 4 or 8 bytes that holds the channels.
inline int unitSizeFor(int channels) {
    return channels <= 8 ? 1 : channels <= 16 ? 2 : channels <= 32 ? 4 : 8;
}

// Every channel's level at sample i, channel c in bit c.
inline uint64_t sampleWord(const LogicCapture& capture, int64_t i) {
    uint64_t word = 0;
    const uint8_t* at = capture.data.data() + i * capture.unitSize;
    for (int b = 0; b < capture.unitSize; ++b) word |= uint64_t{at[b]} << (8 * b);
    return word;
}

// The samples of an analyzer slot, packed; missing or empty names become CH1, CH2, ...
inline LogicCapture logicCaptureFromSlot(const Capture& slot) {
    LogicCapture out;
    out.channels = slot.channels;
    out.unitSize = unitSizeFor(slot.channels);
    out.sampleCount = slot.sampleCount;
    out.sampleRateHz =
        slot.periodNs > 0 ? static_cast<uint64_t>((1'000'000'000 + slot.periodNs / 2) / slot.periodNs) : 0;
    for (int c = 0; c < slot.channels; ++c) out.names.push_back(channelName(slot.names, c));
    out.data.assign(static_cast<std::size_t>(slot.sampleCount) * out.unitSize, 0);
    for (int c = 0; c < slot.channels; ++c) {
        const uint8_t* row = slot.samples[c];
        uint8_t* byte = out.data.data() + c / 8;
        const auto bit = static_cast<uint8_t>(1u << (c % 8));
        for (int64_t i = 0; i < slot.sampleCount; ++i, byte += out.unitSize) {
            if (row[i] != 0) *byte |= bit;
        }
    }
    return out;
}

}  // namespace vantix::capture
