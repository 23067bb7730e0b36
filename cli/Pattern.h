// The generator's pattern text: one line per channel, "CHn=0101...", as the application reads it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "VantixLibIF.h"

namespace vantix::cli {

struct PatternError {
    int line;  // 1-based
    std::string reason;
};

// Bits given per channel CH1..CH9 (0 where no line names the channel).
using PatternLengths = std::array<int64_t, 9>;

// Lines of --pattern: ';' separates them; spaces around each line are dropped.
std::vector<std::string> patternLinesFromOption(std::string_view text);
// Lines of a pattern file; a final line break and carriage returns do not count.
std::vector<std::string> patternLinesFromFile(std::string_view text);

// Store the lines into one slot of samples (255 for 1, 0 for 0), stopping at the first error.
// Character 3 of a line is the channel digit 1..9; the bits follow the first '=', or are the whole
// line without one. Empty lines are skipped.
std::optional<PatternError> parsePattern(const std::vector<std::string>& lines,
                                         uint8_t (*slot)[VANTIX_SAMPLES_PER_CHANNEL],
                                         PatternLengths* lengths);

}  // namespace vantix::cli
