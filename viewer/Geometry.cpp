// SPDX-License-Identifier: MIT
#include "Geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Units.h"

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

std::vector<Tick> timeTicks(const Viewport& v, uint64_t rateHz, double minSpacing) {
    // One unit of the axis (a second, or a sample without a rate) in samples.
    const double samplesPerUnit = rateHz > 0 ? static_cast<double>(rateHz) : 1.0;
    const double minStep = minSpacing * v.samplesPerPixel / samplesPerUnit;
    // 1, 2 or 5 times 10^exponent; in samples never below one.
    int exponent = static_cast<int>(std::floor(std::log10(minStep)));
    if (rateHz == 0) exponent = std::max(exponent, 0);
    double mantissa = 1;
    for (;;) {
        const double step = mantissa * std::pow(10.0, exponent);
        if (step >= minStep * (1 - 1e-9)) break;
        if (mantissa == 1) {
            mantissa = 2;
        } else if (mantissa == 2) {
            mantissa = 5;
        } else {
            mantissa = 1;
            ++exponent;
        }
    }
    const double step = mantissa * std::pow(10.0, exponent);
    // The unit: the largest of s, ms, µs, ns not above the step; decimals for steps below 1 ns.
    int unitExponent = 0;
    const char* unit = "";
    if (rateHz > 0) {
        static constexpr std::pair<int, const char*> kUnits[] = {
            {0, "s"}, {-3, "ms"}, {-6, "µs"}, {-9, "ns"}};
        for (auto [e, name] : kUnits) {
            unitExponent = e;
            unit = name;
            if (exponent >= e) break;
        }
    }
    const int decimals = std::max(0, unitExponent - exponent);
    const double scale = std::pow(10.0, -unitExponent);

    std::vector<Tick> ticks;
    const double firstUnit = v.first / samplesPerUnit;
    const double lastUnit = sampleAtX(v, v.width) / samplesPerUnit;
    for (auto k = static_cast<int64_t>(std::ceil(firstUnit / step - 1e-9));
         k * step <= lastUnit + step * 1e-9; ++k) {
        const double at = static_cast<double>(k) * step;
        char text[64];
        std::snprintf(text, sizeof text, "%.*f%s%s", decimals, at * scale, *unit ? " " : "", unit);
        ticks.push_back({xOfSample(v, at * samplesPerUnit), text});
    }
    return ticks;
}

std::string formatSeconds(double seconds) {
    return units::secondsText(seconds);
}

std::string formatHertz(double hertz) {
    return units::hertzText(hertz);
}

}  // namespace vantix::viewer
