// SPDX-License-Identifier: MIT
// Placing edges on the generator's output interval: a source's edges fall on a grid of units
// (a half bit, a quarter clock), and each unit boundary is rounded to the nearest output step from
// its exact time, so rounding never accumulates into a drifting period.
#pragma once

#include <cstdint>
#include <string>

namespace vantix::pattern {

inline constexpr int64_t kNsPerSecond = 1'000'000'000;

// Units of 1 / (rateHz × unitsPerCycle) seconds on an output interval of intervalNs.
struct Grid {
    int64_t intervalNs = 100;
    int64_t rateHz = 1;
    int64_t unitsPerCycle = 1;

    // The output step nearest to the unit boundary's exact time (halves round up).
    int64_t sampleAt(int64_t unit) const;
    // Placed time minus exact time of the boundary, in nanoseconds.
    double errorNs(int64_t unit) const;
    // Length of one unit in output steps (not rounded).
    double unitSamples() const;
};

// A grid whose units are the output steps themselves.
inline Grid stepGrid(int64_t intervalNs) {
    return {intervalNs, kNsPerSecond / intervalNs, 1};
}

// "1 MHz", "115.2 kHz", "400 Hz"; "115,200 Bd" with unit "Bd" and no prefix.
std::string formatHz(double hz, const char* unit = "Hz");
// "25 ns", "1.5 µs", "16.38 ms".
std::string formatNs(double ns);
// "32,768".
std::string formatCount(int64_t n);

}  // namespace vantix::pattern
