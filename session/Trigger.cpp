// SPDX-License-Identifier: MIT
// Parsing and searching the software trigger.
#include "session/Trigger.h"

#include <algorithm>
#include <charconv>

namespace vantix::session {
namespace {

// Exact, case-sensitive match on one character, so "R" or "01" gives nullopt and parseTrigger
// refuses the item.
std::optional<Condition> conditionOf(std::string_view text) {
    if (text == "0") return Condition::Low;
    if (text == "1") return Condition::High;
    if (text == "r") return Condition::Rising;
    if (text == "f") return Condition::Falling;
    if (text == "e") return Condition::Edge;
    return std::nullopt;
}

// Names are tried before numbers, so a channel named "2" is found by that name even if it is not
// the second one. Names past the channel count are ignored.
std::optional<int> channelOf(std::string_view text, std::span<const std::string> names, int channels) {
    for (int c = 0; c < channels && c < static_cast<int>(names.size()); ++c) {
        if (names[c] == text) return c;
    }
    // "CH3" and "3" both end up as index 2; the prefix counts only in capitals.
    std::string_view number = text.starts_with("CH") ? text.substr(2) : text;
    int n = 0;
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), n);
    // The whole text has to be a number in 1..channels: "3x" stops early and a value too big for
    // int sets ec, and both are refused.
    if (number.empty() || ec != std::errc{} || end != number.data() + number.size() || n < 1 || n > channels)
        return std::nullopt;
    return n - 1;
}

// Sample 0 has no predecessor, so the edge conditions cannot match there, while the levels can.
bool matches(const TriggerTerm& term, SlotView slot, int64_t i) {
    const bool now = slot[term.channel][i] != 0;
    const bool before = i > 0 && slot[term.channel][i - 1] != 0;
    switch (term.condition) {
        case Condition::Low:
            return !now;
        case Condition::High:
            return now;
        case Condition::Rising:
            return i > 0 && now && !before;
        case Condition::Falling:
            return i > 0 && !now && before;
        case Condition::Edge:
            return i > 0 && now != before;
    }
    return false;
}

}  // namespace

bool Trigger::hasEdge() const {
    return std::any_of(terms.begin(), terms.end(), [](const TriggerTerm& t) {
        return t.condition != Condition::Low && t.condition != Condition::High;
    });
}

// error is written only on failure and must not be null then. An empty list or a trailing comma
// leaves an empty item, which is refused, so a returned trigger has at least one term.
std::optional<Trigger> parseTrigger(std::string_view text, std::span<const std::string> names, int channels,
                                    std::string* error) {
    Trigger trigger;
    while (true) {
        const auto comma = text.find(',');
        // Without a comma find gives npos, and substr then takes the rest of the text as the last
        // item.
        const std::string_view item = text.substr(0, comma);
        const auto equals = item.find('=');
        const auto channel = channelOf(item.substr(0, equals), names, channels);
        const auto condition =
            equals == std::string_view::npos ? std::nullopt : conditionOf(item.substr(equals + 1));
        if (!channel || !condition) {
            *error = "'" + std::string(item) + "' is not CHANNEL=CONDITION (a channel of 1.." +
                     std::to_string(channels) + " or its name; 0, 1, r, f or e)";
            return std::nullopt;
        }
        trigger.terms.push_back({*channel, *condition});
        if (comma == std::string_view::npos) break;
        text = text.substr(comma + 1);
    }
    return trigger;
}

std::optional<TriggerWindow> findTrigger(const Trigger& trigger, SlotView slot, int64_t count, int64_t length,
                                         int64_t preTrigger) {
    // The last position whose window still fits: with count 2048, length 1000 and preTrigger 100
    // it is 1148, whose window covers samples 1048 to 2047. A length above count puts it below
    // preTrigger, so the loop does not run.
    const int64_t last = count - length + preTrigger;
    for (int64_t i = std::max<int64_t>(preTrigger, 0); i <= last; ++i) {
        const bool all = std::all_of(trigger.terms.begin(), trigger.terms.end(),
                                     [&](const TriggerTerm& term) { return matches(term, slot, i); });
        if (all) return TriggerWindow{i, i - preTrigger};
    }
    return std::nullopt;
}

// Multiplying first keeps the precision: 2048 at 10 percent gives 204, where dividing first would
// give 200.
int64_t preTriggerSamples(int64_t length, int percent) {
    return length * percent / 100;
}

}  // namespace vantix::session
