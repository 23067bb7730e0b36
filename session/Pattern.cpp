// SPDX-License-Identifier: MIT
// Pattern text parsing.
#include "session/Pattern.h"

#include "common/Split.h"

#include <algorithm>

namespace vantix::session {
namespace {

constexpr int kChannelDigits = 2;  // CH1..CH32

bool utf8Continuation(char c) {
    // In UTF-8 every byte after a character's first has 10 as its top two bits, which the mask
    // isolates.
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Byte offset after the first n characters of a UTF-8 text.
std::size_t afterCharacters(std::string_view text, std::size_t n) {
    // Each round steps over one lead byte and its continuation bytes. A text with fewer than n
    // characters yields its full size, so the result is always a valid substr position.
    std::size_t i = 0;
    for (std::size_t c = 0; c < n && i < text.size(); ++c) {
        ++i;
        while (i < text.size() && utf8Continuation(text[i])) ++i;
    }
    return i;
}

std::string_view trimSpaces(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// The channel number after the line's first two characters; 0 when there is none in 1..32.
int channelOf(std::string_view line) {
    // The first two characters may be anything, multi-byte ones included. For "CH7=01" reading
    // starts at '7' and stops at '=', giving 7.
    std::size_t i = afterCharacters(line, 2);
    int channel = 0;
    int digits = 0;
    while (i < line.size() && line[i] >= '0' && line[i] <= '9') {
        // A third digit rejects the line instead of cutting the number short, so "CH123" is not
        // read as 12, and "CH001" is refused too.
        if (++digits > kChannelDigits) return 0;
        channel = channel * 10 + (line[i++] - '0');
    }
    return channel >= 1 && channel <= VANTIX_CHANNELS ? channel : 0;
}

}  // namespace

std::vector<std::string> patternLinesFromText(std::string_view text) {
    auto lines = split(text, '\n');
    // Only one empty part goes, the one a final line break leaves. Blank lines before it stay, so
    // error line numbers match the text.
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    for (auto& line : lines) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
    }
    return lines;
}

std::vector<std::string> patternLinesFromOption(std::string_view text) {
    std::vector<std::string> lines;
    // Empty parts are kept, so the line number in an error counts every ';'.
    for (const auto& part : split(text, ';')) lines.emplace_back(trimSpaces(part));
    return lines;
}

// Samples are written as they are parsed, so after an error the earlier lines, and the bits before
// the bad one, are already in the slot. The failing line does not update lengths.
std::optional<PatternError> parsePattern(const std::vector<std::string>& lines,
                                         uint8_t (*slot)[VANTIX_SAMPLES_PER_CHANNEL],
                                         PatternLengths* lengths) {
    for (std::size_t n = 0; n < lines.size(); ++n) {
        const std::string_view line = lines[n];
        const int number = static_cast<int>(n) + 1;
        if (line.empty()) continue;
        const int channel = channelOf(line);
        if (channel == 0) return PatternError{number, PatternFault::Channel, 0, 0, {}};
        const auto equals = line.find('=');
        // Without '=' the same characters serve twice: "0110" names channel 10 by its last two
        // digits and also supplies four bits.
        const std::string_view bits = equals == std::string_view::npos ? line : line.substr(equals + 1);
        if (bits.size() > VANTIX_SAMPLES_PER_CHANNEL)
            return PatternError{number, PatternFault::TooLong, channel, 0, {}};
        uint8_t* row = slot[channel - 1];
        for (std::size_t i = 0; i < bits.size(); ++i) {
            if (bits[i] != '0' && bits[i] != '1') {
                // Everything before the bad character is single-byte, so i + 1 counts characters
                // as well as bytes. The whole UTF-8 character is copied for the message.
                const std::size_t end = afterCharacters(bits.substr(i), 1);
                return PatternError{number, PatternFault::Bit, channel, i + 1,
                                    std::string(bits.substr(i, end))};
            }
            row[i] = bits[i] == '1' ? 255 : 0;
        }
        if (lengths) {
            auto& length = (*lengths)[static_cast<std::size_t>(channel - 1)];
            // A shorter later line leaves the earlier tail in place: 8 bits and then 3 still count
            // as 8.
            length = std::max<int64_t>(length, static_cast<int64_t>(bits.size()));
        }
    }
    return std::nullopt;
}

std::vector<int> channelsBeyond(const PatternLengths& lengths, int channels) {
    std::vector<int> beyond;
    // c is a zero-based index, so a generator with 8 channels starts the check at CH9. A negative
    // count checks all channels.
    for (int c = std::max(channels, 0); c < VANTIX_CHANNELS; ++c) {
        if (lengths[static_cast<std::size_t>(c)] > 0) beyond.push_back(c + 1);
    }
    return beyond;
}

std::string lineStart(std::string_view line, std::size_t characters) {
    const std::size_t end = afterCharacters(line, characters);
    // The cut falls between characters, so a multi-byte one is never split.
    return end < line.size() ? std::string(line.substr(0, end)) + "..." : std::string(line);
}

}  // namespace vantix::session
