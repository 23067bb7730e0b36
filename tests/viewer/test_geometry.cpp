// SPDX-License-Identifier: MIT
// Sample <-> x, zooming around the pointer, panning and fitting, the time axis's ticks and the
// readouts' number formats.
#include <gtest/gtest.h>

#include "viewer/Geometry.h"

namespace vantix::viewer {
namespace {

TEST(ViewerGeometry, SampleAndXAreInverseAndColumnsPickTheirSample) {
    const Viewport v{1000, 2.5, 800, 100'000};
    for (double s : {1000.0, 1234.5, 2999.0}) EXPECT_DOUBLE_EQ(sampleAtX(v, xOfSample(v, s)), s);
    EXPECT_EQ(sampleIndexAtX(v, 0), 1000);
    EXPECT_EQ(sampleIndexAtX(v, 0.39), 1000);
    EXPECT_EQ(sampleIndexAtX(v, 0.4), 1001);
    EXPECT_EQ(sampleIndexAtX(v, -1e9), 0);
    EXPECT_EQ(sampleIndexAtX(v, 1e9), 99'999);
}

// The bar's values stay in its int range for the longest capture (2^32 samples), and its value
// times the scale lands within one step of the view's first sample, at the start and the end.
TEST(ViewerGeometry, ScrollBarHoldsEveryCaptureLengthInItsIntRange) {
    constexpr int64_t k2to32 = int64_t{1} << 32;
    struct Case {
        int64_t total;
        int64_t scale;
    };
    for (const Case c :
         {Case{1000, 1}, Case{int64_t{1} << 30, 2}, Case{(int64_t{1} << 31) + 7, 3}, Case{k2to32, 5}}) {
        SCOPED_TRACE(c.total);
        const Viewport start = fitAll(c.total, 1000);
        Viewport deep = start;
        deep.samplesPerPixel = 1;
        deep.first = static_cast<double>(c.total - 1000);  // the last page
        for (const Viewport& v : {start, deep}) {
            const ScrollBar bar = scrollBar(v);
            EXPECT_EQ(bar.scale, c.scale);
            EXPECT_GE(bar.maximum, 0);
            EXPECT_GE(bar.page, 1);
            EXPECT_GE(bar.single, 1);
            EXPECT_LE(bar.value, bar.maximum);
            EXPECT_NEAR(static_cast<double>(bar.value) * static_cast<double>(bar.scale), v.first,
                        static_cast<double>(bar.scale));
        }
        EXPECT_EQ(scrollBar(start).maximum, 0) << "the whole capture in view: nothing to scroll";
        EXPECT_EQ(scrollBar(deep).value, scrollBar(deep).maximum) << "the last page ends the bar";
    }
}

TEST(ViewerGeometry, ZoomKeepsTheSampleUnderThePointerAndStopsAtItsLimits) {
    const Viewport whole = fitAll(262'144, 1000);
    EXPECT_DOUBLE_EQ(whole.first, 0);
    EXPECT_DOUBLE_EQ(whole.samplesPerPixel, 262.144);

    struct Case {
        double factor, x;
    };
    Viewport v = whole;
    for (const Case c :
         {Case{2, 300}, Case{8, 10}, Case{1.25, 999}, Case{16, 500}, Case{0.5, 123}, Case{10, 0}}) {
        const double under = sampleAtX(v, c.x);
        v = zoomAround(v, c.factor, c.x);
        EXPECT_NEAR(sampleAtX(v, c.x), under, 1e-6) << c.factor << " at " << c.x;
    }
    // In to 32 pixels per sample and no further; out to the whole capture and no further.
    for (int i = 0; i < 40; ++i) v = zoomAround(v, 2, 400);
    EXPECT_DOUBLE_EQ(v.samplesPerPixel, kMinSamplesPerPixel);
    EXPECT_GE(1 / v.samplesPerPixel, 20);
    for (int i = 0; i < 40; ++i) v = zoomAround(v, 0.5, 400);
    EXPECT_DOUBLE_EQ(v.samplesPerPixel, whole.samplesPerPixel);
    EXPECT_DOUBLE_EQ(v.first, 0);

    // Near an end the view stays on the capture rather than keep the pointer's sample.
    const Viewport edge = zoomAround(zoomAround(whole, 4, 990), 0.5, 10);
    EXPECT_LE(edge.first + edge.width * edge.samplesPerPixel, 262'144 + 1e-6);
    // A capture shorter than the window starts at the left edge.
    const Viewport tiny = fitAll(10, 1000);
    EXPECT_DOUBLE_EQ(tiny.samplesPerPixel, kMinSamplesPerPixel);
    EXPECT_DOUBLE_EQ(tiny.first, 0);
}

TEST(ViewerGeometry, PanAndCentreStayOnTheCapture) {
    const Viewport v{5000, 10, 1000, 100'000};
    EXPECT_DOUBLE_EQ(panPixels(v, 100).first, 6000);
    EXPECT_DOUBLE_EQ(panPixels(v, -100).first, 4000);
    EXPECT_DOUBLE_EQ(panPixels(v, -1000).first, 0);
    EXPECT_DOUBLE_EQ(panPixels(v, 1e6).first, 90'000);
    EXPECT_DOUBLE_EQ(centredOn(v, 50'000).first, 45'000);
    EXPECT_DOUBLE_EQ(centredOn(v, 10).first, 0);
}

std::vector<std::string> labels(const std::vector<Tick>& ticks, std::size_t n) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < std::min(n, ticks.size()); ++i) out.push_back(ticks[i].label);
    return out;
}

// Seven pixels a character (µ one character): a stand-in for the axis font's metrics.
double sevenPixelsEach(const std::string& label) {
    double n = 0;
    for (unsigned char ch : label) n += (ch & 0xc0) != 0x80 ? 7 : 0;
    return n;
}

TEST(ViewerGeometry, TicksReadInTheUnitOfTheViewAndLeaveRoomForTheirLabels) {
    using L = std::vector<std::string>;
    struct Case {
        Viewport view;
        uint64_t rate;
        L first;  // the first labels; "" where a label would run past the right edge
    };
    const Case cases[] = {
        // 5 µs in view at 200 MHz: in µs; "0.0 µs" needs 65 px, 500 ns is 100.
        {{0, 1, 1000, 262'144}, 200'000'000, L{"0.0 µs", "0.5 µs", "1.0 µs"}},
        // The whole 262,144 samples at 200 MHz on 1920 px: 1.31 ms, in ms with two decimals.
        {fitAll(262'144, 1920), 200'000'000, L{"0.00 ms", "0.05 ms", "0.10 ms"}},
        // 3.2 ms at 1 MHz reads 0.0 … 3.0 ms, not 500 … 3000 µs; its last label just fits ...
        {{0, 4, 800, 3200},
         1'000'000,
         L{"0.0 ms", "0.5 ms", "1.0 ms", "1.5 ms", "2.0 ms", "2.5 ms", "3.0 ms"}},
        // ... and 10 px narrower it would be clipped, so it goes, its tick stays.
        {{0, 4, 790, 3200}, 1'000'000, L{"0.0 ms", "0.5 ms", "1.0 ms", "1.5 ms", "2.0 ms", "2.5 ms", ""}},
        // 10 kHz, 4 samples per pixel, from the first tick in view.
        {{1234, 4, 1000, 1'000'000}, 10'000, L{"150 ms", "200 ms", "250 ms"}},
        // 1 GHz at the deepest zoom: 1 ns is 32 px, too close for "10 ns".
        {{10, kMinSamplesPerPixel, 1000, 100}, 1'000'000'000, L{"10 ns", "12 ns", "14 ns"}},
        // 20 GHz at the deepest zoom needs decimals; the third label would be clipped.
        {{0, kMinSamplesPerPixel, 300, 100}, 20'000'000'000, L{"0.0 ns", "0.2 ns", ""}},
        // Deep in a long capture: seconds with the digits the step needs.
        {{1'234'567, 0.25, 1000, 10'000'000}, 1'000'000, L{"1.23460 s", "1.23465 s", "1.23470 s"}},
        // Seconds at 1 Hz.
        {{0, 1, 1000, 100'000}, 1, L{"0 s", "100 s", "200 s"}},
        // No rate: in samples, never below one sample.
        {{0, 0.1, 1000, 1000}, 0, L{"0", "5", "10"}},
        {{7, kMinSamplesPerPixel, 1000, 1000}, 0, L{"8", "10", "12"}},
    };
    for (const auto& c : cases) {
        const auto ticks = timeTicks(c.view, c.rate, sevenPixelsEach);
        ASSERT_GE(ticks.size(), c.first.size()) << c.first[0];
        EXPECT_EQ(labels(ticks, c.first.size()), c.first);
        for (std::size_t i = 0; i < ticks.size(); ++i) {
            EXPECT_GE(ticks[i].x, -1e-6) << c.first[0];
            EXPECT_LE(ticks[i].x, c.view.width + 1e-6) << c.first[0];
            if (!ticks[i].label.empty()) {
                EXPECT_LE(ticks[i].x + kTickLabelOffset + sevenPixelsEach(ticks[i].label), c.view.width)
                    << ticks[i].label;
            }
            if (i > 0) {
                EXPECT_GE(ticks[i].x - ticks[i - 1].x,
                          kTickLabelOffset + sevenPixelsEach(ticks[i - 1].label) + kTickLabelGap - 1e-6)
                    << ticks[i].label;
            }
        }
    }
}

TEST(ViewerGeometry, FormatsDurationsAndFrequencies) {
    const std::pair<double, const char*> times[] = {
        {8.6805e-6, "8.6805 µs"}, {5e-9, "5 ns"}, {0.25, "250 ms"}, {2.5, "2.5 s"}, {1e-12, "0.001 ns"}};
    for (auto [t, text] : times) EXPECT_EQ(formatSeconds(t), text);
    const std::pair<double, const char*> rates[] = {{115200, "115.2 kHz"}, {2e8, "200 MHz"}, {50, "50 Hz"}};
    for (auto [f, text] : rates) EXPECT_EQ(formatHertz(f), text);
}

}  // namespace
}  // namespace vantix::viewer
