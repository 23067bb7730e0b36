// SPDX-License-Identifier: MIT
// The choice tables and their lookups.
#include "session/Choices.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <string>

#include "common/protocol/Intervals.h"
#include "units/Units.h"

namespace vantix::session {
namespace {

// The lookups return positions in this array, so an index is meaningful only together with the
// table it came from. The codes are worked out at compile time.
constexpr std::array<IntervalChoice, 7> kAnalyzer = {{
    {"5nS", 5, intervals::analyzerCodeFor(5)},
    {"10nS", 10, intervals::analyzerCodeFor(10)},
    {"25nS", 25, intervals::analyzerCodeFor(25)},
    {"50nS", 50, intervals::analyzerCodeFor(50)},
    {"100nS", 100, intervals::analyzerCodeFor(100)},
    {"250nS", 250, intervals::analyzerCodeFor(250)},
    {"500nS", 500, intervals::analyzerCodeFor(500)},
}};
constexpr std::array<IntervalChoice, 6> kGenerator = {{
    {"10nS", 10, intervals::generatorCodeFor(10)},
    {"25nS", 25, intervals::generatorCodeFor(25)},
    {"50nS", 50, intervals::generatorCodeFor(50)},
    {"100nS", 100, intervals::generatorCodeFor(100)},
    {"250nS", 250, intervals::generatorCodeFor(250)},
    {"500nS", 500, intervals::generatorCodeFor(500)},
}};
// The check looks at the last entry alone, so the slowest interval must stay at the end of the
// table.
static_assert(kAnalyzer.back().ns * VANTIX_SAMPLES_PER_CHANNEL / 1'000'000 < kMaxPrefillWaitMs);

std::optional<int64_t> parseNumber(std::string_view text) {
    int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it can't use, so "64x" converts but leaves the end
    // pointer short and is refused. A number too large for int64_t sets ec.
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

std::span<const IntervalChoice> analyzerIntervals() {
    return kAnalyzer;
}

std::span<const IntervalChoice> generatorIntervals() {
    return kGenerator;
}

std::optional<int> choiceByText(std::span<const IntervalChoice> choices, std::string_view text) {
    for (std::size_t i = 0; i < choices.size(); ++i) {
        if (choices[i].text == text) return static_cast<int>(i);
    }
    return std::nullopt;
}

std::optional<int> choiceByPeriod(std::span<const IntervalChoice> choices, std::string_view text) {
    // Matching is on the parsed value, so spelling and unit don't matter. A valid period that is
    // not in the table, such as 1000 ns, gives nullopt.
    const auto ns = parsePeriodNs(text);
    if (!ns) return std::nullopt;
    for (std::size_t i = 0; i < choices.size(); ++i) {
        if (choices[i].ns == *ns) return static_cast<int>(i);
    }
    return std::nullopt;
}

std::optional<int64_t> parsePeriodNs(std::string_view text) {
    const auto ns = units::parseTimeNs(text);
    // Zero and negative periods are refused here, so callers may divide by the result.
    if (!ns || *ns <= 0) return std::nullopt;
    return ns;
}

std::optional<int> lengthByText(std::string_view text) {
    const auto n = parseNumber(text);
    // The comparison uses the full 64-bit value, before narrowing. Only 32, 64, 128 or 256 reaches
    // the cast below.
    if (!n || std::find(kPatternLengths.begin(), kPatternLengths.end(), *n) == kPatternLengths.end()) {
        return std::nullopt;
    }
    return static_cast<int>(*n);
}

}  // namespace vantix::session
