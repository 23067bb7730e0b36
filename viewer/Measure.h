// SPDX-License-Identifier: MIT
// What the viewer reads off a waveform: the time between two cursors, the pulse under the pointer,
// and the samples where a condition on several channels is met (a trigger applied after the fact).
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "viewer/Waveform.h"

namespace vantix::viewer {

// Seconds per sample; 0 when the rate is unknown.
double samplePeriod(uint64_t rateHz);

struct CursorReadout {
    int64_t samples = 0;            // from the first cursor to the second, signed
    std::optional<double> seconds;  // |Δt|; unknown without a rate
    std::optional<double> hertz;    // 1/|Δt|; also unknown for coinciding cursors
};
CursorReadout readCursors(int64_t a, int64_t b, uint64_t rateHz);

// The edge of the masked channels nearest to sample, at most radius samples away; else sample.
int64_t snapToEdge(const Waveform& wave, uint64_t mask, int64_t sample, int64_t radius);

// The run of one level that contains a sample, and the pulse train around it. Bounds the capture
// does not show (the run goes on past either end) stay unknown.
struct Pulse {
    bool high = false;
    int64_t start = -1;                  // edge that began the run, -1 when it began before the capture
    int64_t end = -1;                    // edge that ended it, -1 when it lasts past the capture
    std::optional<int64_t> width;        // end - start
    std::optional<int64_t> period;       // start to the next edge of the same direction
    std::optional<int64_t> highSamples;  // of that period
};
Pulse measurePulse(const Waveform& wave, int channel, int64_t sample);

// One channel over samples [first, last), as the measurement panel lists it. Widths and periods
// count only pulses that begin and end inside the range; edges past maxEdges are not looked at
// (truncated says so), so a busy channel of a long capture costs a bounded time.
struct Spread {
    int64_t count = 0;
    int64_t min = 0, max = 0;
    double mean = 0;
    void add(int64_t v) {
        min = count == 0 ? v : std::min(min, v);
        max = count == 0 ? v : std::max(max, v);
        mean += (static_cast<double>(v) - mean) / static_cast<double>(++count);
    }
};
struct RangeStats {
    int64_t rising = 0, falling = 0;
    Spread high, low;           // pulse widths in samples
    Spread period;              // rising edge to rising edge
    int64_t highInPeriods = 0;  // high samples within the periods counted: duty = this / their sum
    int64_t periodSamples = 0;
    bool truncated = false;
};
RangeStats measureRange(const Waveform& wave, int channel, int64_t first, int64_t last,
                        int64_t maxEdges = 1'000'000);

enum class EdgeKind { None, Rising, Falling, Either };

// Levels on some channels and at most one edge: "CH3 rising while CH1 = 0".
struct Condition {
    uint64_t levelMask = 0;   // channels whose level is set
    uint64_t levelValue = 0;  // their levels
    int edgeChannel = -1;
    EdgeKind edge = EdgeKind::None;
};

// Every sample that matches: with an edge, a sample where the edge happens while the levels hold;
// without one, a sample where the levels begin to hold (sample 0 when they hold from the start).
// The count stops at limit.
std::vector<int64_t> findMatches(const Waveform& wave, const Condition& condition,
                                 std::size_t limit = SIZE_MAX);
bool matchesAt(const Waveform& wave, const Condition& condition, int64_t sample);

}  // namespace vantix::viewer
