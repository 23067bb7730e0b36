// SPDX-License-Identifier: MIT
// A logic capture with its edge summary: for every block of samples, which channels are high
// somewhere in it and which are high all through it. A block where a channel is neither all low
// nor all high holds an edge. Blocks grow eightfold per level, so the levels of any sample range
// are found from a few dozen blocks whatever its length: a frame, an edge search or a pulse
// measurement costs the same on 1000 samples as on 50 million.
#pragma once

#include <cstdint>
#include <vector>

#include "capture/LogicCapture.h"

namespace vantix::viewer {

using capture::LogicCapture;

// The levels of a sample range, every channel at once (channel c in bit c).
struct Span {
    uint64_t any = 0;             // high somewhere in the range
    uint64_t all = ~uint64_t{0};  // high all through the range

    void add(uint64_t word) {
        any |= word;
        all &= word;
    }
    void add(Span other) {
        any |= other.any;
        all &= other.all;
    }
    // True when the masked channels hold value all through the range.
    bool uniform(uint64_t mask, uint64_t value) const {
        return (((any ^ value) | (all ^ value)) & mask) == 0;
    }
};

class Waveform {
public:
    static constexpr int kBaseShift = 6;   // 64 samples per block at level 0
    static constexpr int kLevelShift = 3;  // 8 blocks of one level make one of the next

    explicit Waveform(LogicCapture capture);
    Waveform(Waveform&&) noexcept = default;
    Waveform& operator=(Waveform&&) noexcept = default;
    Waveform(const Waveform&) = delete;
    Waveform& operator=(const Waveform&) = delete;

    const LogicCapture& capture() const { return capture_; }
    int channels() const { return capture_.channels; }
    int64_t size() const { return capture_.sampleCount; }
    uint64_t channelMask() const {
        return capture_.channels >= 64 ? ~uint64_t{0} : (uint64_t{1} << capture_.channels) - 1;
    }

    uint64_t word(int64_t i) const {
        const uint8_t* at = capture_.data.data() + i * capture_.unitSize;
        switch (capture_.unitSize) {
            case 1:
                return at[0];
            case 2:
                return at[0] | uint64_t{at[1]} << 8;
            case 4:
                return at[0] | uint64_t{at[1]} << 8 | uint64_t{at[2]} << 16 | uint64_t{at[3]} << 24;
            default: {
                uint64_t w = 0;
                for (int b = 0; b < 8; ++b) w |= uint64_t{at[b]} << (8 * b);
                return w;
            }
        }
    }
    bool high(int channel, int64_t i) const { return (word(i) >> channel) & 1; }

    int levels() const { return static_cast<int>(levels_.size()); }
    static constexpr int64_t blockSize(int level) { return int64_t{1} << (kBaseShift + kLevelShift * level); }
    Span block(int level, int64_t index) const { return levels_[level][index]; }

    // Levels of samples [first, last); an empty range gives the empty span (any 0, all ~0).
    Span span(int64_t first, int64_t last) const;
    // First sample in [from, to) where a masked channel differs from value; -1 when none.
    int64_t findDifferent(uint64_t mask, uint64_t value, int64_t from, int64_t to) const;
    // Last sample in [lowest, before) where a masked channel differs from value; -1 when none.
    int64_t findDifferentBackward(uint64_t mask, uint64_t value, int64_t before, int64_t lowest) const;

    // First edge (a sample whose masked levels differ from the previous sample's) after sample
    // at, and the last edge before it; -1 when there is none.
    int64_t nextEdge(uint64_t mask, int64_t at) const;
    int64_t previousEdge(uint64_t mask, int64_t at) const;

private:
    void rawSpan(Span& span, int64_t first, int64_t last) const;
    // The highest level whose block starts at sample i and ends by limit, at most maxLevel.
    int levelAt(int64_t i, int64_t limit, int maxLevel) const;
    int levelEndingAt(int64_t i, int64_t lowest, int maxLevel) const;

    LogicCapture capture_;
    std::vector<std::vector<Span>> levels_;
};

}  // namespace vantix::viewer
