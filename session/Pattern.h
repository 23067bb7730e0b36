// SPDX-License-Identifier: MIT
// The generator's pattern text: one line per channel, "CHn=0101...", bits of sample 0 first.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/VantixLibIF.h"

namespace vantix::session {

enum class PatternFault {
    Channel,  // no channel number CH1..CH32 after the line's first two characters
    Bit,      // a character other than 0 or 1 among the bits
    TooLong,  // more bits than a pattern slot holds
};

struct PatternError {
    int line = 0;  // 1-based
    PatternFault fault = PatternFault::Channel;
    int channel = 0;        // 1-based, for Bit and TooLong
    std::size_t bit = 0;    // 1-based position of the bad character among the bits, for Bit
    std::string character;  // the bad character (UTF-8), for Bit
};

// Bits given per channel CH1..CH32 (0 where no line names the channel).
using PatternLengths = std::array<int64_t, VANTIX_CHANNELS>;

// Lines of a text: '\n' separates them; a final line break and carriage returns do not count.
std::vector<std::string> patternLinesFromText(std::string_view text);
// Lines of a one-line option: ';' separates them; spaces around each line are dropped.
std::vector<std::string> patternLinesFromOption(std::string_view text);

// Store the lines into one slot of samples (255 for 1, 0 for 0), stopping at the first error.
// After the line's first two characters comes the channel number 1..32; the bits follow the first
// '=', or are the whole line without one. Empty lines are skipped; a later line overwrites only the
// samples it covers.
std::optional<PatternError> parsePattern(const std::vector<std::string>& lines,
                                         uint8_t (*slot)[VANTIX_SAMPLES_PER_CHANNEL],
                                         PatternLengths* lengths);

// Channels the lines name beyond a generator's channel count: accepted, but not played.
std::vector<int> channelsBeyond(const PatternLengths& lengths, int channels);

// The first characters of a line (UTF-8), with "..." when it is longer.
std::string lineStart(std::string_view line, std::size_t characters = 20);

}  // namespace vantix::session
