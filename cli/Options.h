// SPDX-License-Identifier: MIT
// Command-line options: GNU-style long options, parsed against a per-command table that also
// produces the command's --help text.
#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "session/Choices.h"

namespace vantix::cli {

enum class Value { None, Required, Optional };  // Optional values only as --name=value

struct OptionSpec {
    std::string_view name;  // without the leading "--"
    char shortName;         // 0 for none
    Value value;
    std::string_view valueName;
    std::string_view help;
};

struct ParsedOptions {
    std::map<std::string, std::string, std::less<>> values;  // "" for options without a value
    std::vector<std::pair<std::string, std::string>> given;  // every option in order, repeats kept
    std::vector<std::string> positional;

    bool has(std::string_view name) const { return values.contains(name); }
    std::optional<std::string> get(std::string_view name) const;
    // Every value of an option that may be given several times (-P, -A).
    std::vector<std::string> all(std::string_view name) const;
};

// Parse args against specs; short options without a value may be bundled ("-vv"). nullopt and a one-line
// reason when an option is unknown or misused.
std::optional<ParsedOptions> parseOptions(std::span<const OptionSpec> specs,
                                          std::span<const std::string> args, std::string* error);

// The options' help lines, aligned.
std::string optionHelp(std::span<const OptionSpec> specs);

// Parsers for option values; nullopt when the text is not one.
std::optional<int64_t> parseInteger(std::string_view text);
// "200ms", "5s", "2m", or a plain number of seconds.
std::optional<int64_t> parseDurationMs(std::string_view text);
// "1ms", "250us", "10ns", "2s": a length of time in nanoseconds; nullopt when it is none.
std::optional<int64_t> parseTimeNs(std::string_view text);
// "5ns", "2500ns", "1us": a whole number of nanoseconds with a unit.
using session::parsePeriodNs;

// "1=CLK,2=DATA": names by 1-based channel; nullopt and a reason on a bad list.
std::optional<std::vector<std::string>> parseChannelNames(std::string_view text, std::string* error);

struct SampleRange {
    int64_t first = 0;
    int64_t end = -1;  // one past the last sample; -1 for the end of the capture
};
// "FIRST:END" with either side optional.
std::optional<SampleRange> parseSampleRange(std::string_view text);

}  // namespace vantix::cli
