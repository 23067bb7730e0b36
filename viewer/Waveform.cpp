// SPDX-License-Identifier: MIT
#include "viewer/Waveform.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <system_error>
#include <thread>

#include "capture/HugePages.h"

namespace vantix::viewer {
namespace {

// From this many blocks (4M samples) a second thread pays for itself.
constexpr std::size_t kParallelBlocks = std::size_t{1} << 16;

// Levels of the samples of whole blocks [first, last) of level 0, eight bytes at a time: a block
// is 64 samples, so a whole number of 64-bit words whatever the unit size.
template <int Unit>
void summariseBlocks(const uint8_t* data, std::size_t first, std::size_t last, Span* out) {
    static_assert(std::endian::native == std::endian::little, "samples are packed little-endian");
    constexpr std::size_t kWords = Waveform::blockSize(0) * Unit / 8;
    for (std::size_t b = first; b < last; ++b) {
        const uint8_t* at = data + b * kWords * 8;
        uint64_t any = 0, all = ~uint64_t{0};
        for (std::size_t i = 0; i < kWords; ++i) {
            uint64_t w;
            std::memcpy(&w, at + 8 * i, 8);
            any |= w;
            all &= w;
        }
        // Fold the samples packed in a word into one.
        for (int width = 32; width >= 8 * Unit; width /= 2) {
            any |= any >> width;
            all &= all >> width;
        }
        constexpr uint64_t kMask = Unit == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * Unit % 64)) - 1;
        out[b] = Span{any & kMask, all & kMask};
    }
}

template <int Unit>
void summarise(const uint8_t* data, int64_t count, std::vector<Span>& out) {
    constexpr int64_t kBlock = Waveform::blockSize(0);
    capture::resizeOnHugePages(out, static_cast<std::size_t>((count + kBlock - 1) / kBlock));
    const auto whole = static_cast<std::size_t>(count / kBlock);
    // A long capture is summarised on two threads, half the blocks each.
    std::thread helper;
    std::size_t half = 0;
    if (whole >= kParallelBlocks && std::thread::hardware_concurrency() > 1) {
        try {
            helper = std::thread(summariseBlocks<Unit>, data, whole / 2, whole, out.data());
            half = whole / 2;
        } catch (const std::system_error&) {
            // No thread to be had: this one does them all.
        }
    }
    summariseBlocks<Unit>(data, 0, half == 0 ? whole : half, out.data());
    if (helper.joinable()) helper.join();
    if (whole < out.size()) {
        Span last;
        for (int64_t i = static_cast<int64_t>(whole) * kBlock; i < count; ++i) {
            uint64_t w = 0;
            for (int b = 0; b < Unit; ++b) w |= uint64_t{data[i * Unit + b]} << (8 * b);
            last.add(w);
        }
        out[whole] = last;
    }
}

}  // namespace

Waveform::Waveform(LogicCapture capture) : capture_(std::move(capture)) {
    if (capture_.sampleCount <= 0) return;
    levels_.emplace_back();
    switch (capture_.unitSize) {
        case 1:
            summarise<1>(capture_.data.data(), capture_.sampleCount, levels_[0]);
            break;
        case 2:
            summarise<2>(capture_.data.data(), capture_.sampleCount, levels_[0]);
            break;
        case 4:
            summarise<4>(capture_.data.data(), capture_.sampleCount, levels_[0]);
            break;
        default:
            summarise<8>(capture_.data.data(), capture_.sampleCount, levels_[0]);
            break;
    }
    constexpr std::size_t kFan = std::size_t{1} << kLevelShift;
    while (levels_.back().size() > 1) {
        const std::vector<Span>& below = levels_.back();
        std::vector<Span> next((below.size() + kFan - 1) / kFan);
        for (std::size_t i = 0; i < below.size(); ++i) next[i / kFan].add(below[i]);
        levels_.push_back(std::move(next));
    }
}

// Does no clamping; span() has already limited the range to the capture.
void Waveform::rawSpan(Span& span, int64_t first, int64_t last) const {
    for (int64_t i = first; i < last; ++i) span.add(word(i));
}

Span Waveform::span(int64_t first, int64_t last) const {
    Span span;
    first = std::max<int64_t>(first, 0);
    last = std::min(last, size());
    if (first >= last) return span;
    constexpr int64_t kBase = blockSize(0);
    // Rounds first up and last down to block bounds: for [10, 300) a is 64 and z is 256, leaving
    // blocks 1 to 3 for the levels.
    const int64_t a = (first + kBase - 1) / kBase * kBase;
    const int64_t z = last / kBase * kBase;
    // No whole block fits, as in [70, 100), where a is 128 and z is 64. The two ragged reads below
    // would then run outside the range.
    if (a >= z) {
        rawSpan(span, first, last);
        return span;
    }
    rawSpan(span, first, a);
    rawSpan(span, z, last);
    // Whole blocks [lo, hi) of level L: take the ragged ends here and the aligned middle one level up.
    int64_t lo = a / kBase, hi = z / kBase;
    constexpr int64_t kFan = int64_t{1} << kLevelShift;
    for (int level = 0; lo < hi; ++level) {
        // For blocks [3, 30) these are 8 and 24: blocks 3 to 7 and 24 to 29 are added here, and
        // the middle goes on as blocks [1, 3) one level up. Each end costs at most seven blocks
        // per level.
        const int64_t lo2 = (lo + kFan - 1) / kFan * kFan;
        const int64_t hi2 = hi / kFan * kFan;
        if (level + 1 >= levels() || lo2 >= hi2) {
            for (int64_t b = lo; b < hi; ++b) span.add(levels_[level][b]);
            break;
        }
        for (int64_t b = lo; b < lo2; ++b) span.add(levels_[level][b]);
        for (int64_t b = hi2; b < hi; ++b) span.add(levels_[level][b]);
        lo = lo2 / kFan;
        hi = hi2 / kFan;
    }
    return span;
}

// Stopping at the first level that fails is enough, since a larger block needs stricter alignment
// and more room. With i = 512 and limit = 1000, level 1 would end at 1024, so the result is 0. -1
// means sample i must be read raw.
int Waveform::levelAt(int64_t i, int64_t limit, int maxLevel) const {
    int level = -1;
    for (int l = 0; l <= maxLevel && l < levels(); ++l) {
        if (i % blockSize(l) != 0 || i + blockSize(l) > limit) break;
        level = l;
    }
    return level;
}

// Mirror of levelAt: i is the exclusive end of the block, which must not start before lowest.
int Waveform::levelEndingAt(int64_t i, int64_t lowest, int maxLevel) const {
    int level = -1;
    for (int l = 0; l <= maxLevel && l < levels(); ++l) {
        if (i % blockSize(l) != 0 || i - blockSize(l) < lowest) break;
        level = l;
    }
    return level;
}

int64_t Waveform::findDifferent(uint64_t mask, uint64_t value, int64_t from, int64_t to) const {
    from = std::max<int64_t>(from, 0);
    to = std::min(to, size());
    int maxLevel = levels() - 1;
    for (int64_t i = from; i < to;) {
        const int level = levelAt(i, to, maxLevel);
        if (level < 0) {
            if ((word(i) ^ value) & mask) return i;
            ++i;
            maxLevel = levels() - 1;
        } else if (levels_[level][i / blockSize(level)].uniform(mask, value)) {
            i += blockSize(level);
            maxLevel = levels() - 1;
        } else if (level == 0) {
            for (;; ++i) {
                if ((word(i) ^ value) & mask) return i;
            }
        } else {
            maxLevel = level - 1;  // the difference is inside: look at its sub-blocks
        }
    }
    return -1;
}

int64_t Waveform::findDifferentBackward(uint64_t mask, uint64_t value, int64_t before, int64_t lowest) const {
    lowest = std::max<int64_t>(lowest, 0);
    before = std::min(before, size());
    int maxLevel = levels() - 1;
    for (int64_t i = before; i > lowest;) {
        const int level = levelEndingAt(i, lowest, maxLevel);
        if (level < 0) {
            if ((word(i - 1) ^ value) & mask) return i - 1;
            --i;
            maxLevel = levels() - 1;
        } else if (levels_[level][(i - 1) / blockSize(level)].uniform(mask, value)) {
            i -= blockSize(level);
            maxLevel = levels() - 1;
        } else if (level == 0) {
            for (;; --i) {
                if ((word(i - 1) ^ value) & mask) return i - 1;
            }
        } else {
            maxLevel = level - 1;
        }
    }
    return -1;
}

int64_t Waveform::nextEdge(uint64_t mask, int64_t at) const {
    if (at < 0 || at >= size() - 1) return at < 0 && size() > 0 ? nextEdge(mask, 0) : -1;
    return findDifferent(mask, word(at), at + 1, size());
}

int64_t Waveform::previousEdge(uint64_t mask, int64_t at) const {
    at = std::min(at, size());
    if (at <= 1) return -1;
    const int64_t j = findDifferentBackward(mask, word(at - 1), at - 1, 0);
    return j < 0 ? -1 : j + 1;
}

}  // namespace vantix::viewer
