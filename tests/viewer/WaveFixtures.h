// SPDX-License-Identifier: MIT
// Captures for the viewer's tests: random channels with sparse or dense edges, square waves, and
// a capture from a sampled signal.
#pragma once

#include <cstdint>
#include <functional>
#include <random>
#include <string>

#include "viewer/Waveform.h"

namespace vantix::viewer::test {

// Each channel toggles with its own chance per sample (1/flipEvery), so some are nearly still.
inline LogicCapture randomCapture(int channels, int64_t samples, uint32_t seed, int flipEvery = 50) {
    LogicCapture c;
    c.channels = channels;
    c.unitSize = capture::unitSizeFor(channels);
    c.sampleCount = samples;
    c.sampleRateHz = 100'000'000;
    for (int k = 0; k < channels; ++k) c.names.push_back("CH" + std::to_string(k + 1));
    c.data.resize(static_cast<std::size_t>(samples) * c.unitSize);
    std::mt19937 rng(seed);
    uint64_t word = rng();
    if (channels > 32) word |= uint64_t{rng()} << 32;
    for (int64_t i = 0; i < samples; ++i) {
        for (int k = 0; k < channels; ++k) {
            if (rng() % static_cast<uint32_t>(flipEvery * (k % 4 + 1) * (k % 4 + 1)) == 0)
                word ^= uint64_t{1} << k;
        }
        for (int b = 0; b < c.unitSize; ++b)
            c.data[i * c.unitSize + b] = static_cast<uint8_t>(word >> (8 * b));
    }
    return c;
}

// One capture from a function of the sample index.
inline LogicCapture captureOf(int channels, int64_t samples, uint64_t rateHz,
                              const std::function<uint64_t(int64_t)>& f) {
    LogicCapture c;
    c.channels = channels;
    c.unitSize = capture::unitSizeFor(channels);
    c.sampleCount = samples;
    c.sampleRateHz = rateHz;
    for (int k = 0; k < channels; ++k) c.names.push_back("CH" + std::to_string(k + 1));
    c.data.resize(static_cast<std::size_t>(samples) * c.unitSize);
    for (int64_t i = 0; i < samples; ++i) {
        const uint64_t w = f(i);
        for (int b = 0; b < c.unitSize; ++b) c.data[i * c.unitSize + b] = static_cast<uint8_t>(w >> (8 * b));
    }
    return c;
}

}  // namespace vantix::viewer::test
