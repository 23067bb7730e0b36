// SPDX-License-Identifier: MIT
// What each pixel column of a drawn trace shows, against the samples it covers and the transitions
// on its borders, at every zoom: dense toggles must look evenly busy, not as blocks and gaps.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cmath>
#include <string>

#include "tests/viewer/WaveFixtures.h"
#include "viewer/WaveRenderer.h"

namespace vantix::viewer {
namespace {

constexpr int kWidth = 400;

// What column x of a row shows: its high line, its low line, the space between them.
struct Column {
    bool high, low, between;
    bool operator==(const Column&) const = default;
};

std::string text(const Column& c) {
    return std::string(c.high ? "H" : "-") + (c.between ? "|" : "-") + (c.low ? "L" : "-");
}

// What the column must show: a transition at sample s (s differs from s - 1) whose position lies
// in [left edge, right edge] of the column draws it from line to line; otherwise the level of the
// samples it covers. Found by walking the samples, independently of the edge summary.
Column expected(const Waveform& wave, int channel, const Viewport& v, int x) {
    const double left = v.first + x * v.samplesPerPixel;
    const double right = left + v.samplesPerPixel;
    if (v.samplesPerPixel < 1) {
        // Zoomed in, each transition is one vertical line at its nearest pixel.
        for (int64_t s = 1; s < wave.size(); ++s) {
            if (wave.high(channel, s) == wave.high(channel, s - 1)) continue;
            if (std::lround((static_cast<double>(s) - v.first) / v.samplesPerPixel) == x)
                return {true, true, true};
        }
        const bool h = wave.high(channel, static_cast<int64_t>(std::floor(left + v.samplesPerPixel / 2)));
        return {h, !h, false};
    }
    for (int64_t s = std::max<int64_t>(1, static_cast<int64_t>(std::floor(left)));
         s < wave.size() && static_cast<double>(s) <= right; ++s) {
        if (static_cast<double>(s) >= left && wave.high(channel, s) != wave.high(channel, s - 1))
            return {true, true, true};
    }
    const bool h = wave.high(channel, static_cast<int64_t>(std::floor(left)));
    return {h, !h, false};
}

TEST(ViewerDrawing, EveryColumnShowsTheTransitionsInItAndOnItsBorders) {
    // Channel 0 toggles every 2 samples, 1 every 3, 2 every sample, 3 at random now and then.
    std::mt19937 rng(29);
    std::vector<uint32_t> sparse(5000);
    uint32_t level = 0;
    for (auto& w : sparse) {
        if (rng() % 40 == 0) level ^= 1;
        w = level;
    }
    const Waveform wave(test::captureOf(4, 5000, 1'000'000, [&](int64_t i) {
        return static_cast<uint32_t>((i / 2) & 1) | static_cast<uint32_t>((i / 3) & 1) << 1 |
               static_cast<uint32_t>(i & 1) << 2 | sparse[static_cast<std::size_t>(i)] << 3;
    }));
    TraceStyle style;  // rows 24 high: high line at 4, low line at 20
    const std::vector<int> channels = {0, 1, 2, 3};

    struct Zoom {
        double first, samplesPerPixel;
    };
    const Zoom zooms[] = {{0, 1},    {1, 1},   {0, 1.25},   {3, 1.5},  {0, 2},   {1, 2},     {0, 2.25},
                          {0, 2.5},  {7, 2.5}, {0.5, 2.5},  {0, 2.75}, {0, 3},   {2, 3.3},   {0, 4},
                          {13, 5.5}, {0, 8},   {100, 11.7}, {0, 12.5}, {0, 0.5}, {10, 0.25}, {3, 1.0 / 32}};
    for (const Zoom z : zooms) {
        const Viewport view{z.first, z.samplesPerPixel, kWidth, wave.size()};
        QImage image(kWidth, style.rowHeight * 4, QImage::Format_RGB32);
        image.fill(Qt::black);
        QPainter painter(&image);
        paintTraces(painter, wave, view, channels, image.rect(), style);
        painter.end();
        auto lit = [&](int x, int y) { return image.pixel(x, y) != qRgb(0, 0, 0); };
        int wrong = 0;
        for (int c = 0; c < 4; ++c) {
            const int top = c * style.rowHeight;
            for (int x = 0; x < kWidth && view.first + x * view.samplesPerPixel < wave.size(); ++x) {
                const Column drawn{lit(x, top + 4), lit(x, top + 20), lit(x, top + 12)};
                const Column want = expected(wave, c, view, x);
                if (drawn != want && ++wrong <= 3) {
                    ADD_FAILURE() << "channel " << c << " column " << x << " at " << z.samplesPerPixel
                                  << " samples per pixel from " << z.first << ": drawn " << text(drawn)
                                  << ", samples say " << text(want);
                }
            }
        }
    }
}

}  // namespace
}  // namespace vantix::viewer
