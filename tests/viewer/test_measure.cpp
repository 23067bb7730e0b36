// SPDX-License-Identifier: MIT
// Measurements on known signals (a UART byte from the virtual instrument's serial source, square
// waves), the cursors' readout and edge snapping, and the search against a plain scan.
#include <gtest/gtest.h>

#include <random>

#include "tests/viewer/WaveFixtures.h"
#include "viewer/Measure.h"
#include "virtual/InputSources.h"

namespace vantix::viewer {
namespace {

TEST(ViewerMeasure, UartBitFromTheVirtualInstrumentMeasuresItsBitTime) {
    // 'U' (0x55) at 115200 baud on CH2, sampled at 2 MHz: start bit and data bits alternate, so
    // every run is one bit long and every period two.
    const auto spec = virt::parseSignal(virt::SignalKind::Uart, "2:115200:U");
    ASSERT_TRUE(spec);
    const auto source = virt::signalSource(*spec);
    constexpr uint64_t kRate = 2'000'000;
    const Waveform w(test::captureOf(4, 4000, kRate,
                                     [&](int64_t i) { return source(std::chrono::nanoseconds(i * 500)); }));
    const double bitTime = 1.0 / 115200;
    const double sample = 1.0 / kRate;

    const int64_t start = w.nextEdge(2, 0);  // the start bit's falling edge, after the idle bits
    ASSERT_GT(start, 0);
    for (int64_t at : {start + 3, start + 40, start + 6 * 17 + 5}) {
        const Pulse p = measurePulse(w, 1, at);
        ASSERT_TRUE(p.width && p.period && p.highSamples) << at;
        EXPECT_NEAR(*p.width * sample, bitTime, sample) << at;
        EXPECT_NEAR(*p.period * sample, 2 * bitTime, sample) << at;
        EXPECT_NEAR(static_cast<double>(*p.highSamples) / *p.period, 0.5, 0.05) << at;
        EXPECT_LE(p.start, at);
        EXPECT_GT(p.end, at);
    }
    EXPECT_FALSE(measurePulse(w, 1, start + 3).high);
    EXPECT_TRUE(measurePulse(w, 1, start + 20).high);
    // Cursors on the start bit's two edges read one bit time and the baud rate.
    const int64_t end = w.nextEdge(2, start);
    const CursorReadout r = readCursors(start, end, kRate);
    ASSERT_TRUE(r.seconds && r.hertz);
    EXPECT_NEAR(*r.seconds, bitTime, sample);
    EXPECT_NEAR(1 / *r.hertz, bitTime, sample);
}

TEST(ViewerMeasure, SquareWavesGiveWidthPeriodAndDutyAndUnknownsAtTheEnds) {
    struct Case {
        int64_t period, high, offset;
    };
    for (const Case c :
         {Case{10, 3, 0}, Case{10, 7, 4}, Case{1000, 500, 123}, Case{2, 1, 1}, Case{100'000, 1, 7}}) {
        const int64_t samples = c.period * 5 + 17;
        const Waveform w(test::captureOf(
            1, samples, 1'000'000, [&](int64_t i) { return (i + c.offset) % c.period < c.high ? 1u : 0u; }));
        // A sample in the third period, high part then low part.
        const int64_t periodStart = 3 * c.period - c.offset;
        for (int64_t at : {periodStart, periodStart + c.high - 1, periodStart + c.high}) {
            const Pulse p = measurePulse(w, 0, at);
            const bool high = at < periodStart + c.high;
            EXPECT_EQ(p.high, high);
            ASSERT_TRUE(p.width && p.period && p.highSamples) << c.period << "/" << c.high << " at " << at;
            EXPECT_EQ(*p.width, high ? c.high : c.period - c.high);
            EXPECT_EQ(*p.period, c.period);
            EXPECT_EQ(*p.highSamples, c.high);
        }
        // The first run began before the capture; the last ends after it.
        EXPECT_FALSE(measurePulse(w, 0, 0).width);
        EXPECT_FALSE(measurePulse(w, 0, samples - 1).width);
    }
    const Waveform still(test::captureOf(1, 500, 0, [](int64_t) { return 1u; }));
    const Pulse p = measurePulse(still, 0, 250);
    EXPECT_TRUE(p.high);
    EXPECT_EQ(p.start, -1);
    EXPECT_EQ(p.end, -1);
    EXPECT_FALSE(p.period);
}

TEST(ViewerMeasure, CursorsReadSamplesTimeAndRateAndSnapToTheNearestEdge) {
    const CursorReadout r = readCursors(300, 100, 200'000'000);
    EXPECT_EQ(r.samples, -200);
    EXPECT_DOUBLE_EQ(*r.seconds, 1e-6);
    EXPECT_DOUBLE_EQ(*r.hertz, 1e6);
    EXPECT_FALSE(readCursors(5, 5, 1000).hertz);
    EXPECT_FALSE(readCursors(5, 9, 0).seconds);

    // CH1 edges at 100 and 110, CH2 at 200.
    const Waveform w(test::captureOf(
        2, 400, 1000, [](int64_t i) { return (i >= 100 && i < 110 ? 1u : 0u) | (i >= 200 ? 2u : 0u); }));
    const std::tuple<uint32_t, int64_t, int64_t, int64_t> cases[] = {
        {1, 97, 5, 100},   {1, 104, 5, 100},  {1, 106, 5, 110}, {1, 150, 5, 150},
        {3, 190, 20, 200}, {2, 115, 20, 115}, {1, 0, 200, 100}, {1, 399, 300, 110},
    };
    for (auto [mask, at, radius, want] : cases) EXPECT_EQ(snapToEdge(w, mask, at, radius), want) << at;
}

// Matches found the plain way: every sample checked against the condition.
std::vector<int64_t> scanMatches(const Waveform& w, const Condition& c) {
    std::vector<int64_t> out;
    auto levelsHold = [&](int64_t i) { return (w.word(i) & c.levelMask) == (c.levelValue & c.levelMask); };
    for (int64_t i = 0; i < w.size(); ++i) {
        if (c.edge == EdgeKind::None) {
            if (levelsHold(i) && (i == 0 || !levelsHold(i - 1))) out.push_back(i);
            continue;
        }
        if (i == 0 || !levelsHold(i)) continue;
        const bool was = w.high(c.edgeChannel, i - 1), is = w.high(c.edgeChannel, i);
        if ((c.edge == EdgeKind::Rising && !was && is) || (c.edge == EdgeKind::Falling && was && !is) ||
            (c.edge == EdgeKind::Either && was != is)) {
            out.push_back(i);
        }
    }
    return out;
}

TEST(ViewerSearch, FindsExactlyWhatAPlainScanFinds) {
    std::mt19937 rng(17);
    for (int round = 0; round < 60; ++round) {
        const int channels = 1 + static_cast<int>(rng() % 32);
        const Waveform w(test::randomCapture(channels, 20'000 + rng() % 50'000, rng(), 3 + rng() % 200));
        Condition c;
        c.levelMask = rng() & w.channelMask() & (rng() | rng());  // a few channels
        c.levelValue = rng();
        c.edge = static_cast<EdgeKind>(rng() % 4);
        c.edgeChannel = c.edge == EdgeKind::None ? -1 : static_cast<int>(rng() % channels);
        if (c.edgeChannel >= 0) c.levelMask &= ~(1u << c.edgeChannel);
        const auto plain = scanMatches(w, c);
        EXPECT_EQ(findMatches(w, c), plain) << "round " << round;
        const auto some = findMatches(w, c, 3);
        EXPECT_EQ(some, std::vector<int64_t>(plain.begin(),
                                             plain.begin() + std::min<std::size_t>(3, plain.size())));
    }
    // "CH3 rising while CH1 = 0" on a known pattern; and levels alone match where they begin.
    const Waveform w(test::captureOf(3, 40, 1000, [](int64_t i) {
        return (i % 8 >= 4 ? 4u : 0u) | (i >= 20 ? 1u : 0u) | (i % 3 == 0 ? 2u : 0u);
    }));
    EXPECT_EQ(findMatches(w, {1, 0, 2, EdgeKind::Rising}), (std::vector<int64_t>{4, 12}));
    EXPECT_EQ(findMatches(w, {5, 5, -1, EdgeKind::None}), (std::vector<int64_t>{20, 28, 36}));
    EXPECT_EQ(findMatches(w, {0, 0, -1, EdgeKind::None}), (std::vector<int64_t>{0}));
}

}  // namespace
}  // namespace vantix::viewer

namespace vantix::viewer {
namespace {

// The panel's figures against a plain walk over the samples, on random channels and ranges.
TEST(ViewerMeasure, RangeStatsAgreeWithAPlainWalk) {
    const Waveform wave(test::randomCapture(4, 20'000, 7, 6));
    std::mt19937 rng(3);
    for (int trial = 0; trial < 40; ++trial) {
        const int c = static_cast<int>(rng() % 4);
        int64_t a = rng() % 20'000, b = rng() % 20'000;
        if (a > b) std::swap(a, b);
        RangeStats want;
        int64_t previous = -1, lastRise = -1, highOfPeriod = 0;
        for (int64_t s = a + 1; s < b; ++s) {
            const bool now = wave.high(c, s);
            if (now == wave.high(c, s - 1)) continue;
            if (previous >= 0) {
                (now ? want.low : want.high).add(s - previous);
                if (!now && lastRise >= 0) highOfPeriod = s - previous;
            }
            if (now) {
                ++want.rising;
                if (lastRise >= 0) {
                    want.period.add(s - lastRise);
                    want.periodSamples += s - lastRise;
                    want.highInPeriods += highOfPeriod;
                }
                lastRise = s;
                highOfPeriod = 0;
            } else {
                ++want.falling;
            }
            previous = s;
        }
        const RangeStats got = measureRange(wave, c, a, b);
        EXPECT_EQ(got.rising, want.rising);
        EXPECT_EQ(got.falling, want.falling);
        for (auto [g, w] : {std::pair{got.high, want.high}, {got.low, want.low}, {got.period, want.period}}) {
            EXPECT_EQ(g.count, w.count);
            EXPECT_EQ(g.min, w.min);
            EXPECT_EQ(g.max, w.max);
            EXPECT_NEAR(g.mean, w.mean, 1e-9);
        }
        EXPECT_EQ(got.highInPeriods, want.highInPeriods);
        EXPECT_EQ(got.periodSamples, want.periodSamples);
        EXPECT_FALSE(got.truncated);
    }
    // A square wave of period 10, high 3: every figure exact; a cap on edges says so.
    const Waveform square(
        test::captureOf(1, 1000, 1'000'000, [](int64_t i) { return i % 10 < 3 ? 1u : 0u; }));
    const RangeStats s = measureRange(square, 0, 0, 1000);
    EXPECT_EQ(s.rising, 99);
    EXPECT_EQ(s.falling, 100);
    EXPECT_EQ(s.period.min, 10);
    EXPECT_EQ(s.period.max, 10);
    EXPECT_EQ(s.high.mean, 3);
    EXPECT_EQ(s.low.mean, 7);
    EXPECT_EQ(10 * s.highInPeriods, 3 * s.periodSamples);
    EXPECT_TRUE(measureRange(square, 0, 0, 1000, 5).truncated);
}

}  // namespace
}  // namespace vantix::viewer
