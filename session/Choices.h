// SPDX-License-Identifier: MIT
// The choices the front ends offer: sampling and output intervals, once or continuous, and the
// pattern lengths, each with the code it sends.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "common/VantixLibIF.h"

namespace vantix::session {

struct IntervalChoice {
    std::string_view text;  // as the application's selectors list it
    int64_t ns;
    int32_t code;  // of command 33 (analyzer) or 161 (generator)
};

// 5 ns .. 500 ns, and the generator's 10 ns .. 500 ns.
std::span<const IntervalChoice> analyzerIntervals();
std::span<const IntervalChoice> generatorIntervals();
// The index of the choice with exactly this text; nullopt for any other text.
std::optional<int> choiceByText(std::span<const IntervalChoice> choices, std::string_view text);
// The index of the choice a period such as "5ns", "5 nS" or "1us" names; nullopt when none does.
std::optional<int> choiceByPeriod(std::span<const IntervalChoice> choices, std::string_view text);
// "5ns", "2500 ns", "1µs", "2MS", "1s": a positive whole number of nanoseconds, read as every part
// reads times (units::parseTimeNs).
std::optional<int64_t> parsePeriodNs(std::string_view text);

// Pattern lengths in words a 256-word generator chooses from.
inline constexpr std::array<int, 4> kPatternLengths = {32, 64, 128, 256};
std::optional<int> lengthByText(std::string_view text);

// Longest fill-time wait a capture's start may block for. No choice comes near it: the slowest
// interval over the deepest memory takes 131 ms.
inline constexpr int64_t kMaxPrefillWaitMs = 5000;

}  // namespace vantix::session
