// SPDX-License-Identifier: MIT
// One analyzer capture as the instrument hands it over: a CaptureBuffer slot (a byte per sample and
// channel), or packed samples such as a session file's; what the writers and the viewer start from.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/VantixLibIF.h"

namespace vantix::capture {

// One slot of samples: [channel][VANTIX_SAMPLES_PER_CHANNEL] bytes, non-zero = high.
using SlotSamples = const uint8_t (*)[VANTIX_SAMPLES_PER_CHANNEL];

// The most logic channels a capture of packed samples holds: a session file's 8-byte samples. An
// analyzer slot holds VANTIX_CHANNELS.
inline constexpr int kMaxLogicChannels = 64;

struct Capture {
    SlotSamples samples = nullptr;
    int channels = 0;                // 1..32 in a slot, 1..64 packed
    int64_t sampleCount = 0;         // samples per channel (a slot holds at most 262,144)
    int64_t periodNs = 5;            // sample period; 0 (with rateHz 0): the rate is not known
    std::vector<std::string> names;  // missing or empty names become CH1, CH2, ...
    // The sample rate when it is not a whole number of nanoseconds per sample, e.g. an external
    // clock's; when non-zero it replaces periodNs.
    uint64_t rateHz = 0;
    // Packed samples, used when `samples` is null: sample-major, unitSize (1, 2, 4 or 8) bytes per sample,
    // little-endian, channel c in bit c; sampleCount samples of any length.
    const uint8_t* packed = nullptr;
    int unitSize = 0;
    // The sample at time 0, a trigger's: the CSV gives earlier samples negative times, the VCD
    // keeps its times from sample 0 and names the origin in $timezero, which GTKWave honours.
    int64_t timeZero = 0;
};

// A capture of packed samples (a session file's, say); rateHz 0 when the rate is not known.
Capture packedCapture(const uint8_t* data, int unitSize, int64_t sampleCount, int channels, uint64_t rateHz,
                      std::vector<std::string> names = {});

// The name channel c (0-based) goes by when none is given: CH1, CH2, ...
std::string defaultChannelName(int c);
// names[c], or the default name when it is missing or empty.
std::string channelName(const std::vector<std::string>& names, int c);

}  // namespace vantix::capture
