// SPDX-License-Identifier: MIT
// The interval codes of commands 33 (sampling) and 161 (output) and the periods they stand for.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vantix::intervals {

// Codes from the fastest step up, and each step's period; a generator runs one step slower than an
// analyzer for the same code, so there is one period more than codes.
inline constexpr std::array<int32_t, 21> kCodes = {128, 129, 112, 113, 114, 96, 97, 98, 80, 81, 82,
                                                   64,  65,  66,  48,  49,  50, 32, 33, 34, 16};
inline constexpr std::array<int64_t, 22> kStepNs = {
    5,     10,    25,     50,     100,    250,     500,     1000,    2500,     5000,     10000,
    25000, 50000, 100000, 250000, 500000, 1000000, 2500000, 5000000, 10000000, 25000000, 50000000};

// Set at start-up: 5 ns sampling, 100 ns output.
inline constexpr int32_t kStartupSampleCode = kCodes[0];
inline constexpr int32_t kStartupOutputCode = kCodes[3];

// Index of a code in kCodes; -1 for a code the modules do not know.
constexpr int stepOf(int32_t code) {
    for (std::size_t i = 0; i < kCodes.size(); ++i) {
        if (kCodes[i] == code) return static_cast<int>(i);
    }
    return -1;
}
// Sampling period of an analyzer for a code; 0 for an unknown code.
constexpr int64_t analyzerPeriodNs(int32_t code) {
    const int step = stepOf(code);
    return step < 0 ? 0 : kStepNs[static_cast<std::size_t>(step)];
}
// Output period of a generator for a code; 0 for an unknown code.
constexpr int64_t generatorPeriodNs(int32_t code) {
    const int step = stepOf(code);
    return step < 0 ? 0 : kStepNs[static_cast<std::size_t>(step) + 1];
}
// The code whose analyzer period is ns; -1 when none is.
constexpr int32_t analyzerCodeFor(int64_t ns) {
    for (std::size_t i = 0; i < kCodes.size(); ++i) {
        if (kStepNs[i] == ns) return kCodes[i];
    }
    return -1;
}
// The code whose generator period is ns; -1 when none is.
constexpr int32_t generatorCodeFor(int64_t ns) {
    for (std::size_t i = 0; i < kCodes.size(); ++i) {
        if (kStepNs[i + 1] == ns) return kCodes[i];
    }
    return -1;
}

}  // namespace vantix::intervals
