// SPDX-License-Identifier: MIT
// The edge summary against brute force: every block of every level, random ranges, and the edge
// searches built on it, on random data with dense and sparse edges in every unit size.
#include <gtest/gtest.h>

#include <random>

#include "tests/viewer/WaveFixtures.h"

namespace vantix::viewer {
namespace {

// Plain scans, one word at a time, give the answers that the block summary and the searches of
// Waveform are held against. bruteSpan covers first up to but not including last: any collects the
// bits high in some sample, all those high in every one. An empty range gives an untouched Span,
// and Waveform::span has to return the same.
Span bruteSpan(const Waveform& w, int64_t first, int64_t last) {
    Span s;
    for (int64_t i = first; i < last; ++i) s.add(w.word(i));
    return s;
}

int64_t bruteDifferent(const Waveform& w, uint64_t mask, uint64_t value, int64_t from, int64_t to) {
    for (int64_t i = from; i < to; ++i) {
        if ((w.word(i) ^ value) & mask) return i;
    }
    return -1;
}

int64_t bruteDifferentBackward(const Waveform& w, uint64_t mask, uint64_t value, int64_t before,
                               int64_t lowest) {
    for (int64_t i = before - 1; i >= lowest; --i) {
        if ((w.word(i) ^ value) & mask) return i;
    }
    return -1;
}

struct Shape {
    int channels;
    int64_t samples;
    int flipEvery;
};

class WaveformSummary : public ::testing::TestWithParam<Shape> {};

TEST_P(WaveformSummary, EveryBlockOfEveryLevelEqualsAScanOfItsSamples) {
    const auto [channels, samples, flipEvery] = GetParam();
    const Waveform w(test::randomCapture(channels, samples, 11, flipEvery));
    // Holds even for the capture of a single sample, so a level 0 can be relied on.
    ASSERT_GE(w.levels(), 1);
    for (int level = 0; level < w.levels(); ++level) {
        const int64_t size = Waveform::blockSize(level);
        // Rounded up, so a last block that is only partly filled is checked too; its scan below
        // stops at the end of the samples.
        const int64_t blocks = (samples + size - 1) / size;
        for (int64_t b = 0; b < blocks; ++b) {
            const Span want = bruteSpan(w, b * size, std::min(samples, (b + 1) * size));
            const Span got = w.block(level, b);
            ASSERT_EQ(got.any, want.any) << "level " << level << " block " << b;
            ASSERT_EQ(got.all, want.all) << "level " << level << " block " << b;
        }
    }
    // The top level is a single block over the whole capture.
    EXPECT_EQ(w.block(w.levels() - 1, 0).any, bruteSpan(w, 0, samples).any);
}

TEST_P(WaveformSummary, RangesAndEdgeSearchesEqualAPlainScan) {
    const Shape shape = GetParam();
    const int channels = shape.channels;
    const int64_t samples = shape.samples, flipEvery = shape.flipEvery;
    const Waveform w(test::randomCapture(channels, samples, 23, static_cast<int>(flipEvery)));
    std::mt19937_64 rng(5);
    auto position = [&] {
        // Half the positions on block boundaries of some level, where the off-by-ones live.
        const int64_t at = static_cast<int64_t>(rng() % static_cast<uint64_t>(samples + 1));
        if (rng() % 2) return at;
        const int64_t size = Waveform::blockSize(static_cast<int>(rng() % 4));
        return std::min(samples,
                        at / size * size + static_cast<int64_t>(rng() % 3) - 1 + (at < size ? 1 : 0));
    };
    for (int round = 0; round < 3000; ++round) {
        int64_t a = std::max<int64_t>(0, position()), b = std::max<int64_t>(0, position());
        if (a > b) std::swap(a, b);
        const Span want = bruteSpan(w, a, b), got = w.span(a, b);
        ASSERT_EQ(got.any, want.any) << a << ".." << b;
        ASSERT_EQ(got.all, want.all) << a << ".." << b;

        const uint64_t mask = rng() % 3 == 0 ? w.channelMask() : uint64_t{1} << (rng() % channels);
        const uint64_t value = a < samples ? w.word(a) : 0;
        ASSERT_EQ(w.findDifferent(mask, value, a, b), bruteDifferent(w, mask, value, a, b)) << a << ".." << b;
        ASSERT_EQ(w.findDifferentBackward(mask, value, b, a), bruteDifferentBackward(w, mask, value, b, a))
            << a << ".." << b;
    }
}

INSTANTIATE_TEST_SUITE_P(UnitSizesAndEdgeDensities, WaveformSummary,
                         ::testing::Values(Shape{3, 100'003, 5}, Shape{8, 70'000, 2000},
                                           Shape{16, 262'144, 40}, Shape{32, 150'001, 300}, Shape{1, 63, 4},
                                           Shape{1, 1, 4}, Shape{40, 100'001, 30}, Shape{64, 70'003, 300}));

// A capture long enough to be summarised on two threads, with a ragged last block.
TEST(WaveformSummaryLong, EveryBaseBlockEqualsAScanOfItsSamples) {
    const int64_t samples = 4'500'003;
    const Waveform w(test::captureOf(16, samples, 1000, [](int64_t i) {
        const auto h = static_cast<uint32_t>((i * 2654435761u) >> 7);
        // About one sample in 97 has all 16 channels inverted. Beneath that the pattern is 0x00f0
        // for the first 1000 of every 3000 samples and 0x0f0f for the other 2000.
        return (h % 97 == 0 ? 0xffffu : 0u) ^ static_cast<uint32_t>(i / 1000 % 3 == 0 ? 0x00f0 : 0x0f0f);
    }));
    const int64_t size = Waveform::blockSize(0);
    for (int64_t b = 0; b * size < samples; ++b) {
        const Span want = bruteSpan(w, b * size, std::min(samples, (b + 1) * size));
        const Span got = w.block(0, b);
        ASSERT_EQ(got.any, want.any) << "block " << b;
        ASSERT_EQ(got.all, want.all) << "block " << b;
    }
}

// The first argument is a mask of channels, so 3 means CH1 or CH2. An edge is the index of the
// first sample at the new level, and the search excludes its starting point: from 11 the next edge
// is 5000, and before 11 there is none.
TEST(WaveformEdges, NextAndPreviousEdgeStepThroughEveryEdge) {
    // CH1 high from sample 11 to 4999; CH2 always low.
    const Waveform w(test::captureOf(2, 9000, 1000, [](int64_t i) { return i > 10 && i < 5000 ? 1u : 0u; }));
    EXPECT_EQ(w.nextEdge(1, 0), 11);
    EXPECT_EQ(w.nextEdge(1, 11), 5000);
    EXPECT_EQ(w.nextEdge(1, 5000), -1);
    EXPECT_EQ(w.nextEdge(2, 0), -1);
    // One past the last sample is a valid start for searching backwards.
    EXPECT_EQ(w.previousEdge(1, 9000), 5000);
    EXPECT_EQ(w.previousEdge(1, 5000), 11);
    EXPECT_EQ(w.previousEdge(1, 11), -1);
    EXPECT_EQ(w.previousEdge(3, 4999), 11);

    const Waveform dense(test::randomCapture(5, 40'000, 3, 30));
    std::vector<int64_t> forward, backward;
    // Each edge found is the start of the next search, which ends only because that start is
    // excluded.
    for (int64_t e = dense.nextEdge(1u << 4, 0); e >= 0; e = dense.nextEdge(1u << 4, e)) forward.push_back(e);
    for (int64_t e = dense.previousEdge(1u << 4, dense.size()); e >= 0; e = dense.previousEdge(1u << 4, e)) {
        // Edges come in falling order here; inserting at the front puts them in the same order as
        // the other two lists.
        backward.insert(backward.begin(), e);
    }
    std::vector<int64_t> plain;
    // Sample 0 has nothing before it and so can't be an edge.
    for (int64_t i = 1; i < dense.size(); ++i) {
        if (dense.high(4, i) != dense.high(4, i - 1)) plain.push_back(i);
    }
    // Keeps the comparisons from passing on lists that are nearly empty.
    EXPECT_GT(plain.size(), 10u);
    EXPECT_EQ(forward, plain);
    EXPECT_EQ(backward, plain);
}

}  // namespace
}  // namespace vantix::viewer
