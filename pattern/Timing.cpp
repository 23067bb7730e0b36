// SPDX-License-Identifier: MIT
// Exact boundary placement in 128-bit integers: unit × 10^9 overflows 64 bits on long patterns.
#include "pattern/Timing.h"

#include <cmath>
#include <cstdio>

namespace vantix::pattern {
namespace {

__extension__ typedef __int128 Wide;

// Nanosecond boundaries are unit × 10^9 / (rateHz × unitsPerCycle), so in output steps they are
// unit × 10^9 over this product.
Wide denominator(const Grid& g) {
    return Wide{g.rateHz} * g.unitsPerCycle * g.intervalNs;
}

std::string trimmed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    std::string s = text;
    // Without a decimal point the zeros are significant, so "400" stays whole; "16.380" becomes
    // "16.38".
    if (s.find('.') != std::string::npos) {
        while (s.back() == '0') s.pop_back();
        if (s.back() == '.') s.pop_back();
    }
    return s;
}

}  // namespace

// Computes floor(x + 1/2) as (2 × unit × 10^9 + d) / 2d. At 3 MHz on 100 ns, unit 1 gives 2.3e9 /
// 6e8 = 3 steps.
int64_t Grid::sampleAt(int64_t unit) const {
    // 64 bits where they hold (every pattern a generator plays), 128 where they might not.
    int64_t d = 0, twice = 0;
    // A negative sum also takes the wide path, because division truncates towards zero.
    if (!__builtin_mul_overflow(rateHz * unitsPerCycle, intervalNs, &d) &&
        !__builtin_mul_overflow(unit, 2 * kNsPerSecond, &twice) &&
        !__builtin_add_overflow(twice, d, &twice) && twice >= 0) {
        return twice / (2 * d);
    }
    const Wide wd = denominator(*this);
    const Wide wide = Wide{2} * unit * kNsPerSecond + wd;
    const Wide q = wide / (2 * wd);
    // A negative remainder means truncation rounded up, so one is taken off to get the floor.
    return static_cast<int64_t>(wide % (2 * wd) < 0 ? q - 1 : q);
}

// Both times are scaled by d, so their difference is exact before the one division. The example
// above gives 300 - 333.33 = -33.33 ns.
double Grid::errorNs(int64_t unit) const {
    int64_t d64 = 0, placed64 = 0, exact64 = 0;
    if (!__builtin_mul_overflow(rateHz, unitsPerCycle, &d64) &&
        !__builtin_mul_overflow(sampleAt(unit), intervalNs * d64, &placed64) &&
        !__builtin_mul_overflow(unit, kNsPerSecond, &exact64)) {
        return static_cast<double>(placed64 - exact64) / static_cast<double>(d64);
    }
    const Wide d = Wide{rateHz} * unitsPerCycle;
    const Wide placed = Wide{sampleAt(unit)} * intervalNs * d;
    const Wide exact = Wide{unit} * kNsPerSecond;
    return static_cast<double>(placed - exact) / static_cast<double>(d);
}

double Grid::unitSamples() const {
    return static_cast<double>(kNsPerSecond) /
           (static_cast<double>(rateHz) * static_cast<double>(unitsPerCycle) *
            static_cast<double>(intervalNs));
}

std::string formatHz(double hz, const char* unit) {
    if (std::string(unit) == "Bd") return trimmed(hz, 1) + " Bd";
    if (hz >= 1e6) return trimmed(hz / 1e6, 4) + " M" + unit;
    if (hz >= 1e3) return trimmed(hz / 1e3, 4) + " k" + unit;
    return trimmed(hz, 3) + " " + unit;
}

std::string formatNs(double ns) {
    // The magnitude picks the unit, so -1500 becomes "-1.5 µs".
    const double a = std::fabs(ns);
    if (a >= 1e6) return trimmed(ns / 1e6, 3) + " ms";
    if (a >= 1e3) return trimmed(ns / 1e3, 3) + " \xC2\xB5s";
    return trimmed(ns, 2) + " ns";
}

std::string formatCount(int64_t n) {
    const std::string digits = std::to_string(n < 0 ? -n : n);
    std::string out = n < 0 ? "-" : "";
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma precedes a digit when a multiple of three digits remains: "32768" gets it at i =
        // 2.
        if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
        out.push_back(digits[i]);
    }
    return out;
}

}  // namespace vantix::pattern
