// SPDX-License-Identifier: MIT
#include "viewer/Geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "units/Units.h"

namespace vantix::viewer {

int64_t sampleIndexAtX(const Viewport& v, double x) {
    const auto i = static_cast<int64_t>(std::floor(sampleAtX(v, x)));
    return std::clamp<int64_t>(i, 0, std::max<int64_t>(v.total - 1, 0));
}

ColumnSamples columnSamples(const Viewport& v, int x, int64_t total) {
    const double left = sampleAtX(v, x);
    const double right = sampleAtX(v, x + 1);
    if (std::floor(left) >= static_cast<double>(total)) return {};
    // A transition at sample s lies between s - 1 and s: those in [left, right] need samples
    // ceil(left) - 1 through floor(right).
    const auto first = std::max<int64_t>(0, static_cast<int64_t>(std::ceil(left)) - 1);
    const auto last = std::min<int64_t>(total, static_cast<int64_t>(std::floor(right)) + 1);
    return {first, std::max(first + 1, last)};
}

double maxSamplesPerPixel(int64_t total, int width) {
    return std::max(kMinSamplesPerPixel, static_cast<double>(total) / std::max(width, 1));
}

Viewport clamped(Viewport v) {
    v.width = std::max(v.width, 1);
    v.samplesPerPixel =
        std::clamp(v.samplesPerPixel, kMinSamplesPerPixel, maxSamplesPerPixel(v.total, v.width));
    const double last = std::max(0.0, static_cast<double>(v.total) - v.width * v.samplesPerPixel);
    v.first = std::clamp(v.first, 0.0, last);
    return v;
}

Viewport fitAll(int64_t total, int width) {
    return clamped(Viewport{0, maxSamplesPerPixel(total, width), width, total});
}

Viewport zoomAround(const Viewport& v, double factor, double x) {
    const double anchor = sampleAtX(v, x);
    Viewport out = v;
    out.samplesPerPixel =
        std::clamp(v.samplesPerPixel / factor, kMinSamplesPerPixel, maxSamplesPerPixel(v.total, v.width));
    out.first = anchor - x * out.samplesPerPixel;
    return clamped(out);
}

Viewport panPixels(const Viewport& v, double dx) {
    Viewport out = v;
    out.first = v.first + dx * v.samplesPerPixel;
    return clamped(out);
}

Viewport centredOn(const Viewport& v, double sample) {
    Viewport out = v;
    out.first = sample - v.width * v.samplesPerPixel / 2;
    return clamped(out);
}

std::vector<Tick> timeTicks(const Viewport& v, uint64_t rateHz, const LabelWidth& labelWidth) {
    // One unit of the axis (a second, or a sample without a rate) in samples and in pixels.
    const double samplesPerUnit = rateHz > 0 ? static_cast<double>(rateHz) : 1.0;
    const double pixelsPerUnit = samplesPerUnit / v.samplesPerPixel;
    const double firstUnit = v.first / samplesPerUnit;
    const double lastUnit = sampleAtX(v, v.width) / samplesPerUnit;
    const int unitExponent = rateHz > 0 ? units::scaleUnitExponent(lastUnit) : 0;

    std::vector<Tick> ticks;
    auto ticksAt = [&](double step, int exponent) {
        const int decimals = std::max(0, unitExponent - exponent);
        ticks.clear();
        for (auto k = static_cast<int64_t>(std::ceil(firstUnit / step - 1e-9));
             k * step <= lastUnit + step * 1e-9; ++k) {
            const double at = static_cast<double>(k) * step;
            ticks.push_back({xOfSample(v, at * samplesPerUnit),
                             rateHz > 0 ? units::scaleText(at, unitExponent, decimals)
                                        : std::to_string(static_cast<int64_t>(std::llround(at)))});
        }
    };
    // From a step of kTickLabelGap pixels up through 1, 2, 5 times a power of ten (in samples never
    // below one) until the widest label fits: with one unit and fixed decimals that is the first or
    // the last, so a try measures two labels.
    int exponent = static_cast<int>(std::floor(std::log10(kTickLabelGap / pixelsPerUnit)));
    if (rateHz == 0) exponent = std::max(exponent, 0);
    double mantissa = 1;
    for (int tries = 0; tries < 64; ++tries) {
        const double step = mantissa * std::pow(10.0, exponent);
        if (step * pixelsPerUnit >= kTickLabelGap * (1 - 1e-9)) {
            ticksAt(step, exponent);
            const double widest =
                ticks.empty() ? 0 : std::max(labelWidth(ticks.front().label), labelWidth(ticks.back().label));
            if (step * pixelsPerUnit >= kTickLabelOffset + widest + kTickLabelGap) break;
        }
        if (mantissa == 1) {
            mantissa = 2;
        } else if (mantissa == 2) {
            mantissa = 5;
        } else {
            mantissa = 1;
            ++exponent;
        }
    }
    // The last labels may run past the right edge: their ticks stay, unlabelled.
    for (Tick& tick : ticks) {
        if (tick.x + kTickLabelOffset + labelWidth(tick.label) > v.width) tick.label.clear();
    }
    return ticks;
}

std::string formatSeconds(double seconds) {
    return units::secondsText(seconds);
}

std::string formatHertz(double hertz) {
    return units::hertzText(hertz);
}

ScrollBar scrollBar(const Viewport& v) {
    ScrollBar bar;
    bar.scale = std::max<int64_t>(1, (v.total >> 30) + 1);
    const auto steps = [&bar](int64_t samples) { return static_cast<int>(samples / bar.scale); };
    const auto page = static_cast<int64_t>(v.width * v.samplesPerPixel);
    bar.maximum = steps(std::max<int64_t>(0, v.total - page));
    bar.page = std::max(1, steps(page));
    bar.single = std::max(1, steps(page / 8));
    bar.value = steps(std::llround(v.first));
    return bar;
}

}  // namespace vantix::viewer
