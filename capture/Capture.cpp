// SPDX-License-Identifier: MIT
#include "capture/Capture.h"

#include <utility>

namespace vantix::capture {

// Builds a Capture over packed samples by keeping the caller's pointer, not a copy, so that memory
// must outlive the result; a channel's display name falls back to its number.
Capture packedCapture(const uint8_t* data, int unitSize, int64_t sampleCount, int channels, uint64_t rateHz,
                      std::vector<std::string> names) {
    Capture capture;
    capture.channels = channels;
    capture.sampleCount = sampleCount;
    // Zero replaces the struct's default of 5 ns, so rateHz alone states the rate.
    capture.periodNs = 0;
    capture.names = std::move(names);
    capture.rateHz = rateHz;
    capture.packed = data;
    capture.unitSize = unitSize;
    return capture;
}

std::string defaultChannelName(int c) {
    return "CH" + std::to_string(c + 1);
}

std::string channelName(const std::vector<std::string>& names, int c) {
    const bool named = c < static_cast<int>(names.size()) && !names[c].empty();
    return named ? names[c] : defaultChannelName(c);
}

}  // namespace vantix::capture
