// SPDX-License-Identifier: MIT
// Where samples land on screen, as pure functions of a viewport: sample <-> x, zooming around the
// pointer, panning, and the time axis's ticks.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vantix::viewer {

// Deepest zoom: 32 pixels per sample, so single samples and their edges are plain to see.
inline constexpr double kMinSamplesPerPixel = 1.0 / 32;

struct Viewport {
    double first = 0;  // sample at the left edge (x = 0)
    double samplesPerPixel = 1;
    int width = 1;      // pixels
    int64_t total = 0;  // samples in the capture
};

inline double xOfSample(const Viewport& v, double sample) {
    return (sample - v.first) / v.samplesPerPixel;
}
inline double sampleAtX(const Viewport& v, double x) {
    return v.first + x * v.samplesPerPixel;
}
// The sample drawn at pixel column x, within the capture.
int64_t sampleIndexAtX(const Viewport& v, double x);

// The samples [first, last) whose levels decide pixel column x: those it covers, and one either
// side when a sample starts exactly on its border, so that a transition on either border belongs to
// the column. Empty past the capture's end.
struct ColumnSamples {
    int64_t first = 0;
    int64_t last = 0;
};
ColumnSamples columnSamples(const Viewport& v, int x, int64_t total);

// The most zoomed-out view: the whole capture across the width.
double maxSamplesPerPixel(int64_t total, int width);
// Keep the zoom within limits and the view over the capture.
Viewport clamped(Viewport v);
Viewport fitAll(int64_t total, int width);
// Zoom in by factor (> 1 zooms in, < 1 out) keeping the sample under x where it is.
Viewport zoomAround(const Viewport& v, double factor, double x);
Viewport panPixels(const Viewport& v, double dx);
// Show sample at the centre, zoom unchanged.
Viewport centredOn(const Viewport& v, double sample);

// The scroll bar over a view: its steps are samples up to 2^30 of them; a longer capture (up to
// 2^32) takes `scale` samples a step, so that every value fits the bar's int range.
struct ScrollBar {
    int64_t scale = 1;  // samples a step
    int maximum = 0;    // the value whose page ends at the capture's end
    int page = 1;
    int single = 1;
    int value = 0;  // of the view's first sample
};
ScrollBar scrollBar(const Viewport& v);

struct Tick {
    double x;
    std::string label;  // empty for a tick whose label would run past the right edge
};

// Labels start this far right of their tick, and keep this much room before the next one.
inline constexpr double kTickLabelOffset = 3;
inline constexpr double kTickLabelGap = 20;
// The width in pixels a label takes in the axis's font.
using LabelWidth = std::function<double(const std::string&)>;

// Ticks of the time axis on 1, 2 or 5 times a power of ten, the finest step whose labels, measured
// by labelWidth, do not touch; all labelled in one unit (s, ms, µs or ns) chosen by the latest
// time in view, with the decimals the step needs. Without a rate (0), in whole samples.
std::vector<Tick> timeTicks(const Viewport& v, uint64_t rateHz, const LabelWidth& labelWidth);

// "8.68056 µs", "250 ms", "5 ns": a duration with its unit, six significant digits.
std::string formatSeconds(double seconds);
// "115.207 kHz".
std::string formatHertz(double hertz);

}  // namespace vantix::viewer
