// Pattern text parsing.
#include "Pattern.h"

#include <algorithm>

namespace vantix::cli {
namespace {

// Turns generator pattern text into samples in two steps. Option text or file text is first cut
// into lines by the same splitter, which keeps empty parts so that an error's line number matches
// the user's text. parsePattern then writes each line's bits into its channel's row of the
// caller's slot and raises that channel's length.
std::string_view trimSpaces(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    // The <= lets a trailing separator yield a final empty part: "a;" gives "a" and "", and empty
    // text gives one empty part.
    while (start <= text.size()) {
        const auto end = std::min(text.find(separator, start), text.size());
        parts.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

}  // namespace

std::vector<std::string> patternLinesFromOption(std::string_view text) {
    std::vector<std::string> lines;
    for (const auto& part : split(text, ';')) lines.emplace_back(trimSpaces(part));
    return lines;
}

std::vector<std::string> patternLinesFromFile(std::string_view text) {
    auto lines = split(text, '\n');
    // Drops the one empty part made by a final line break; blank lines before it stay and are
    // counted.
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    for (auto& line : lines) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
    }
    return lines;
}

std::optional<PatternError> parsePattern(const std::vector<std::string>& lines,
                                         uint8_t (*slot)[VANTIX_SAMPLES_PER_CHANNEL],
                                         PatternLengths* lengths) {
    // Lines are stored as they are checked, so after an error the slot already holds the bits
    // before it.
    for (std::size_t n = 0; n < lines.size(); ++n) {
        const std::string& line = lines[n];
        const int number = static_cast<int>(n) + 1;
        if (line.empty()) continue;
        if (line.size() < 3 || line[2] < '1' || line[2] > '9') {
            return PatternError{number,
                                "'" + line + "': the third character must be the channel number 1..9"};
        }
        const int channel = line[2] - '1';
        const auto equals = line.find('=');
        // Without an '=', "0110" passes because its third character is '1', and all four
        // characters become bits of CH1.
        const std::string_view bits =
            equals == std::string::npos ? std::string_view(line) : std::string_view(line).substr(equals + 1);
        if (bits.size() > VANTIX_SAMPLES_PER_CHANNEL) {
            return PatternError{number, "CH" + std::to_string(channel + 1) + " has more than 262144 bits"};
        }
        for (std::size_t i = 0; i < bits.size(); ++i) {
            if (bits[i] != '0' && bits[i] != '1') {
                return PatternError{number, "'" + line + "': '" + std::string(1, bits[i]) + "' at bit " +
                                                std::to_string(i + 1) + " is not 0 or 1"};
            }
            slot[channel][i] = bits[i] == '1' ? 255 : 0;
        }
        // The caller must initialise the lengths, since they are only raised. "CH1=1111" followed
        // by "CH1=00" leaves 0, 0, 255, 255 and length 4.
        if (lengths)
            (*lengths)[channel] = std::max<int64_t>((*lengths)[channel], static_cast<int64_t>(bits.size()));
    }
    return std::nullopt;
}

}  // namespace vantix::cli
