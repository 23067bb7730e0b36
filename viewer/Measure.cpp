// SPDX-License-Identifier: MIT
#include "viewer/Measure.h"

#include <cmath>

namespace vantix::viewer {

// Measures a waveform by moving from edge to edge instead of reading every sample: cursor
// distances, the pulse under a point, condition matches and statistics over a range. An edge is
// the index of the first sample at the new level; nextEdge() looks strictly after the sample it is
// given, previousEdge() strictly before, and a negative result means there is none. Nothing is
// kept between calls.
double samplePeriod(uint64_t rateHz) {
    return rateHz > 0 ? 1.0 / static_cast<double>(rateHz) : 0.0;
}

CursorReadout readCursors(int64_t a, int64_t b, uint64_t rateHz) {
    CursorReadout out;
    // Signed, while the time below is absolute: at 1 MHz, cursors at 350 and 100 give -250
    // samples, 250 µs and 4 kHz. Cursors on the same sample have no frequency.
    out.samples = b - a;
    if (rateHz > 0) {
        out.seconds = static_cast<double>(std::llabs(out.samples)) * samplePeriod(rateHz);
        if (out.samples != 0) out.hertz = 1.0 / *out.seconds;
    }
    return out;
}

int64_t snapToEdge(const Waveform& wave, uint64_t mask, int64_t sample, int64_t radius) {
    // An edge sits at sample i when i differs from i - 1: candidates are the nearest on each side.
    const int64_t after = wave.nextEdge(mask, sample - 1);
    const int64_t before = wave.previousEdge(mask, sample);
    int64_t best = -1;
    for (int64_t edge : {after, before}) {
        if (edge < 0 || std::llabs(edge - sample) > radius) continue;
        if (best < 0 || std::llabs(edge - sample) < std::llabs(best - sample)) best = edge;
    }
    return best < 0 ? sample : best;
}

Pulse measurePulse(const Waveform& wave, int channel, int64_t sample) {
    Pulse pulse;
    if (sample < 0 || sample >= wave.size()) return pulse;
    const uint64_t mask = uint64_t{1} << channel;
    pulse.high = wave.high(channel, sample);
    pulse.start = wave.previousEdge(mask, sample + 1);
    pulse.end = wave.nextEdge(mask, sample);
    if (pulse.start >= 0 && pulse.end >= 0) pulse.width = pulse.end - pulse.start;
    if (pulse.start >= 0 && pulse.end >= 0) {
        const int64_t again = wave.nextEdge(mask, pulse.end);
        if (again >= 0) {
            pulse.period = again - pulse.start;
            pulse.highSamples = pulse.high ? *pulse.width : *pulse.period - *pulse.width;
        }
    }
    return pulse;
}

bool matchesAt(const Waveform& wave, const Condition& condition, int64_t sample) {
    if (sample < 0 || sample >= wave.size()) return false;
    const uint64_t now = wave.word(sample);
    const bool levels = (now & condition.levelMask) == (condition.levelValue & condition.levelMask);
    if (condition.edge == EdgeKind::None || condition.edgeChannel < 0) {
        if (!levels) return false;
        if (sample == 0) return true;
        const uint64_t before = wave.word(sample - 1);
        return (before & condition.levelMask) != (condition.levelValue & condition.levelMask);
    }
    if (!levels || sample == 0) return false;
    const bool was = (wave.word(sample - 1) >> condition.edgeChannel) & 1;
    const bool is = (now >> condition.edgeChannel) & 1;
    switch (condition.edge) {
        case EdgeKind::Rising:
            return !was && is;
        case EdgeKind::Falling:
            return was && !is;
        default:
            return was != is;
    }
}

std::vector<int64_t> findMatches(const Waveform& wave, const Condition& condition, std::size_t limit) {
    std::vector<int64_t> matches;
    if (wave.size() == 0 || limit == 0) return matches;
    const bool edge = condition.edge != EdgeKind::None && condition.edgeChannel >= 0;
    // A match needs a change on the channels that trigger it, so only their edges are visited.
    const uint64_t trigger = edge ? uint64_t{1} << condition.edgeChannel : condition.levelMask;
    if (!edge && matchesAt(wave, condition, 0)) matches.push_back(0);
    if (trigger == 0) return matches;
    for (int64_t at = wave.nextEdge(trigger, 0); at >= 0 && matches.size() < limit;
         at = wave.nextEdge(trigger, at)) {
        if (matchesAt(wave, condition, at)) matches.push_back(at);
    }
    return matches;
}

RangeStats measureRange(const Waveform& wave, int channel, int64_t first, int64_t last, int64_t maxEdges) {
    RangeStats stats;
    first = std::max<int64_t>(first, 0);
    last = std::min(last, wave.size());
    if (last - first < 2) return stats;
    const uint64_t mask = uint64_t{1} << channel;
    int64_t previous = -1, lastRise = -1, highOfPeriod = 0;
    for (int64_t edge = wave.nextEdge(mask, first); edge > 0 && edge < last;
         edge = wave.nextEdge(mask, edge)) {
        if (stats.rising + stats.falling >= maxEdges) {
            stats.truncated = true;
            break;
        }
        const bool rising = wave.high(channel, edge);
        if (previous >= 0) {
            // The pulse that this edge ends: high when it falls, low when it rises.
            (rising ? stats.low : stats.high).add(edge - previous);
            if (!rising && lastRise >= 0) highOfPeriod = edge - previous;
        }
        if (rising) {
            ++stats.rising;
            if (lastRise >= 0) {
                stats.period.add(edge - lastRise);
                stats.periodSamples += edge - lastRise;
                stats.highInPeriods += highOfPeriod;
            }
            lastRise = edge;
            highOfPeriod = 0;
        } else {
            ++stats.falling;
        }
        previous = edge;
    }
    return stats;
}

}  // namespace vantix::viewer
