// SPDX-License-Identifier: MIT
// The shared pattern parser against a plain reading of the pattern text: the same lines, the same
// first error (line, kind, channel, position, character), the same samples written (including the
// ones a refused line wrote before its bad character) and nothing written beyond them.
// The first byte picks the form: a file's text or the one-line option.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "session/Pattern.h"

namespace {

using vantix::session::PatternError;
using vantix::session::PatternFault;

// Parsed samples are 0 or 255, so this third value marks a slot that was not written.
constexpr uint8_t kUntouched = 0x55;
constexpr std::size_t kSamples = VANTIX_SAMPLES_PER_CHANNEL;

bool continuation(unsigned char c) {
    return c >= 0x80 && c < 0xC0;
}

// One UTF-8 character: its lead byte and the continuation bytes after it.
std::size_t characterLength(std::string_view s, std::size_t at) {
    // Starting at 1 makes a stray continuation byte count as a character, so a scan always
    // advances. The length the lead byte announces is ignored: 'a' followed by two continuation
    // bytes counts as 3.
    std::size_t n = 1;
    while (at + n < s.size() && continuation(static_cast<unsigned char>(s[at + n]))) ++n;
    return n;
}

std::vector<std::string> plainLines(std::string_view text, bool option) {
    std::vector<std::string> lines;
    std::string current;
    const char separator = option ? ';' : '\n';
    for (const char c : text) {
        if (c != separator) {
            current += c;
            continue;
        }
        lines.push_back(current);
        current.clear();
    }
    lines.push_back(current);
    if (option) {
        for (auto& line : lines) {
            const auto first = line.find_first_not_of(" \t");
            // substr would throw on npos, so a line of blanks is emptied instead; it stays in the
            // list, which keeps the numbers of later lines right.
            if (first == std::string::npos) {
                line.clear();
                continue;
            }
            line = line.substr(first, line.find_last_not_of(" \t") - first + 1);
        }
        return lines;
    }
    // Drops only the empty piece after a final newline: "a\n\n" keeps its blank second line. This
    // comes before the '\r' removal, so a last line of just "\r" stays as a blank line.
    if (lines.back().empty()) lines.pop_back();
    for (auto& line : lines) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
    }
    return lines;
}

struct Plain {
    std::optional<PatternError> error;
    std::array<std::vector<uint8_t>, VANTIX_CHANNELS> rows;  // the samples written, from 0
    vantix::session::PatternLengths lengths{};
};

Plain plainParse(const std::vector<std::string>& lines) {
    Plain r;
    for (std::size_t n = 0; n < lines.size(); ++n) {
        const std::string& line = lines[n];
        const int number = static_cast<int>(n) + 1;
        if (line.empty()) continue;
        std::size_t at = 0;
        for (int c = 0; c < 2 && at < line.size(); ++c) at += characterLength(line, at);
        const std::size_t digitsEnd = std::min(line.find_first_not_of("0123456789", at), line.size());
        const std::string digits = line.substr(at, digitsEnd - at);
        // The length test keeps std::stoi from throwing on an empty or huge number; anything but
        // one or two digits becomes 0, which the range check refuses.
        const int channel = digits.size() >= 1 && digits.size() <= 2 ? std::stoi(digits) : 0;
        if (channel < 1 || channel > VANTIX_CHANNELS) {
            r.error = PatternError{number, PatternFault::Channel, 0, 0, {}};
            return r;
        }
        const std::size_t equals = line.find('=');
        // Without '=' the whole line is read as samples: "0001" skips two characters, names
        // channel 1 and gives 0, 0, 0, 255.
        const std::string bits = equals == std::string::npos ? line : line.substr(equals + 1);
        // Tested before the first write, so a line that is too long leaves its row as it was.
        if (bits.size() > kSamples) {
            r.error = PatternError{number, PatternFault::TooLong, channel, 0, {}};
            return r;
        }
        auto& row = r.rows[static_cast<std::size_t>(channel - 1)];
        for (std::size_t i = 0; i < bits.size(); ++i) {
            if (bits[i] != '0' && bits[i] != '1') {
                r.error = PatternError{number, PatternFault::Bit, channel, i + 1,
                                       bits.substr(i, characterLength(bits, i))};
                return r;
            }
            // A row only grows, so a later, shorter line for the same channel replaces just the
            // start: "1111" then "00" leaves 0, 0, 255, 255, and the length stays 4.
            if (row.size() <= i) row.resize(i + 1);
            row[i] = bits[i] == '1' ? 255 : 0;
        }
        auto& length = r.lengths[static_cast<std::size_t>(channel - 1)];
        length = std::max<int64_t>(length, static_cast<int64_t>(bits.size()));
    }
    return r;
}

bool sameError(const std::optional<PatternError>& a, const std::optional<PatternError>& b) {
    if (a.has_value() != b.has_value()) return false;
    if (!a) return true;
    return a->line == b->line && a->fault == b->fault && a->channel == b->channel && a->bit == b->bit &&
           a->character == b->character;
}

// One buffer, filled once and kept for the whole process, serves all inputs; each run must
// therefore put back the fill where samples were written.
uint8_t (*untouchedSlot())[kSamples] {
    static auto* slot = [] {
        auto* s = new uint8_t[VANTIX_CHANNELS][kSamples];
        std::memset(s, kUntouched, sizeof(uint8_t) * VANTIX_CHANNELS * kSamples);
        return s;
    }();
    return slot;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool option = (data[0] & 1) != 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    const auto lines =
        option ? vantix::session::patternLinesFromOption(text) : vantix::session::patternLinesFromText(text);
    if (lines != plainLines(text, option)) std::abort();

    const Plain want = plainParse(lines);
    auto* slot = untouchedSlot();
    vantix::session::PatternLengths lengths{};
    const auto error = vantix::session::parsePattern(lines, slot, &lengths);
    if (!sameError(error, want.error)) std::abort();
    // Lengths count only on success, while the samples below are compared after a refusal too.
    if (!error && lengths != want.lengths) std::abort();
    for (std::size_t c = 0; c < VANTIX_CHANNELS; ++c) {
        const auto& row = want.rows[c];
        if (!std::equal(row.begin(), row.end(), slot[c])) std::abort();
        // The slot just past the expected samples must still hold the fill; a full row has no such
        // slot, hence the size test.
        if (row.size() < kSamples && slot[c][row.size()] != kUntouched) std::abort();
        std::memset(slot[c], kUntouched, row.size());  // ready for the next input
    }
    return 0;
}
