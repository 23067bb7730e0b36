// SPDX-License-Identifier: MIT
// Numbers are scaled in exact decimal: a fraction finer than the result's unit is refused rather
// than rounded, so "1.5ns" is no time and "1.5 Hz" no rate.
#include "units/Units.h"

#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace vantix::units {
namespace {

// Turns typed times and frequencies into integers and formats numbers back into text with a unit.
// Input passes through split, which separates digits, fraction and unit; parse then looks the unit
// up in the caller's table and scaled applies its power of ten. Output takes two routes:
// frequencyText and timeText divide integers and lose nothing, while the functions taking doubles
// round for display. No state is kept between calls.
struct Quantity {
    uint64_t whole = 0;
    std::string fraction;  // the digits after the point
    std::string unit;      // lower case, µ as u
};

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return text;
}

// Does not judge the unit: whatever follows the number lands there, and parse refuses it when the
// table has no such entry. A sign is not a digit, so "-5 ns" fails here.
std::optional<Quantity> split(std::string_view text) {
    text = trimmed(text);
    Quantity q;
    std::size_t at = 0;
    int digits = 0;
    for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at, ++digits) {
        // Leaves room for the largest digit before multiplying, so neither the multiplication nor
        // the addition can wrap.
        if (q.whole > (UINT64_MAX - 9) / 10) return std::nullopt;
        q.whole = q.whole * 10 + static_cast<uint64_t>(text[at] - '0');
    }
    if (at < text.size() && text[at] == '.') {
        for (++at; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at) {
            q.fraction += text[at];
        }
    }
    // Digits on one side of the point are enough: "2." and ".5" pass, "." alone does not.
    if (digits == 0 && q.fraction.empty()) return std::nullopt;
    while (at < text.size() && isSpace(text[at])) ++at;
    std::string_view unit = text.substr(at);
    // The micro sign and the Greek letter mu, both typed for microseconds.
    for (std::string_view micro : {"\xC2\xB5", "\xCE\xBC"}) {
        if (unit.starts_with(micro)) {
            // Both two-byte spellings become a plain u, so the unit tables need only "us".
            q.unit.push_back('u');
            unit.remove_prefix(micro.size());
            break;
        }
    }
    // The cast matters because tolower is undefined for negative char values, which UTF-8 bytes
    // can be.
    for (char c : unit) q.unit += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return q;
}

// whole.fraction × 10^exponent, when it is a whole number that fits.
std::optional<uint64_t> scaled(const Quantity& q, int exponent) {
    uint64_t value = q.whole;
    for (int e = 0; e < exponent; ++e) {
        if (value > UINT64_MAX / 10) return std::nullopt;
        value *= 10;
    }
    const auto size = static_cast<int>(q.fraction.size());
    // Digits beyond the exponent may only be zeros: with exponent 0, "1.0" passes and "1.5" is
    // refused.
    if (size > exponent &&
        q.fraction.find_first_not_of('0', static_cast<std::size_t>(exponent)) != std::string::npos) {
        return std::nullopt;
    }
    uint64_t part = 0;
    // Pads a short fraction with zeros: for "2.5 us" the digits 5, 0, 0 give 500, added to 2000
    // for 2500 ns.
    for (int e = 0; e < exponent; ++e)
        part = part * 10 + (e < size ? static_cast<uint64_t>(q.fraction[e] - '0') : 0);
    if (value > UINT64_MAX - part) return std::nullopt;
    return value + part;
}

std::string withUnit(double value, const char* const units[], int count) {
    int u = 0;
    double scaled = value;
    // The last unit takes whatever is left, however large. 250000000 in ns is divided twice and
    // reads "250 ms".
    while (u + 1 < count && std::fabs(scaled) >= 1000) {
        scaled /= 1000;
        ++u;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.6g %s", scaled, units[u]);
    return text;
}

// The match is exact on the lower-case unit. A bare number is accepted only when the table has an
// empty entry, which the frequency table has and the time table lacks.
template <std::size_t N>
std::optional<uint64_t> parse(std::string_view text,
                              const std::array<std::pair<std::string_view, int>, N>& units) {
    const auto q = split(text);
    if (!q) return std::nullopt;
    for (auto [unit, exponent] : units) {
        if (q->unit == unit) return scaled(*q, exponent);
    }
    return std::nullopt;
}

}  // namespace

std::optional<int64_t> parseTimeNs(std::string_view text) {
    static constexpr std::array<std::pair<std::string_view, int>, 4> kUnits = {{
        {"ns", 0},
        {"us", 3},
        {"ms", 6},
        {"s", 9},
    }};
    const auto ns = parse(text, kUnits);
    // scaled works up to the uint64 limit, so the upper half must be refused before the cast to a
    // signed value.
    if (!ns || *ns > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<int64_t>(*ns);
}

std::optional<uint64_t> parseFrequencyHz(std::string_view text) {
    // Case is already folded, so "m" means mega here: "2m" and "2M" are both 2000000 Hz.
    static constexpr std::array<std::pair<std::string_view, int>, 8> kUnits = {{
        {"", 0},
        {"hz", 0},
        {"k", 3},
        {"khz", 3},
        {"m", 6},
        {"mhz", 6},
        {"g", 9},
        {"ghz", 9},
    }};
    return parse(text, kUnits);
}

std::string frequencyText(uint64_t hz) {
    static constexpr std::pair<uint64_t, const char*> kScales[] = {
        {1'000'000'000, " GHz"}, {1'000'000, " MHz"}, {1'000, " kHz"}};
    for (auto [scale, unit] : kScales) {
        // Zero divides by every scale and would read "0 GHz"; the test sends it to plain hertz.
        // 1500000 fails for MHz and reads "1500 kHz".
        if (hz != 0 && hz % scale == 0) return std::to_string(hz / scale) + unit;
    }
    return std::to_string(hz) + " Hz";
}

// Milliseconds are the largest unit written, so two seconds read "2000 ms".
std::string timeText(int64_t ns) {
    if (ns != 0 && ns % 1'000'000 == 0) return std::to_string(ns / 1'000'000) + " ms";
    if (ns != 0 && ns % 1'000 == 0) return std::to_string(ns / 1'000) + " us";
    return std::to_string(ns) + " ns";
}

std::string secondsText(double seconds) {
    static constexpr const char* kUnits[] = {"ns", "µs", "ms", "s"};
    // Passing only the last unit stops any further division. Shorter times start as nanoseconds
    // and climb: 0.00000868056 s is 8680.56 ns, then "8.68056 µs".
    if (std::fabs(seconds) >= 1) return withUnit(seconds, kUnits + 3, 1);
    return withUnit(seconds * 1e9, kUnits, 4);
}

std::string hertzText(double hertz) {
    static constexpr const char* kUnits[] = {"Hz", "kHz", "MHz", "GHz"};
    return withUnit(hertz, kUnits, 4);
}

int scaleUnitExponent(double seconds) {
    for (int exponent : {0, -3, -6}) {
        // The small tolerance keeps a value that rounding left just under 1 ms in milliseconds.
        // Zero matches none and falls through to nanoseconds.
        if (std::fabs(seconds) >= std::pow(10.0, exponent) * (1 - 1e-9)) return exponent;
    }
    return -9;
}

std::string scaleText(double seconds, int unitExponent, int decimals) {
    // Any exponent other than 0, -3 or -6 is labelled ns, so callers should pass what
    // scaleUnitExponent returns.
    const char* unit = unitExponent == 0 ? "s" : unitExponent == -3 ? "ms" : unitExponent == -6 ? "µs" : "ns";
    char text[64];
    const double value = seconds * std::pow(10.0, -unitExponent);
    // No "-0.0" for a tick a rounding error left of zero.
    std::snprintf(text, sizeof text, "%.*f %s", decimals, value == 0 ? 0.0 : value, unit);
    // A small negative such as -0.04 prints as "-0.0" with one decimal; it parses as zero, so the
    // sign is skipped. "-0.5" keeps its sign.
    if (std::string_view(text).starts_with("-0") && std::strtod(text, nullptr) == 0) return text + 1;
    return text;
}

}  // namespace vantix::units
