// SPDX-License-Identifier: MIT
// The circuit-file format read the plain way, line by line: the reference that the fast parser
// is checked against by its tests and its fuzzer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "lib/wire/CircuitFile.h"

namespace vantix::wire::reference {

// Split at '\n', strip one '\r', three characters per field with one separator after each.
inline ParseStatus referenceField(std::string_view chars, uint8_t& value) {
    int v = 0;
    int digits = 0;
    for (const char c : chars) {
        if (c == ' ') continue;
        if (c < '0' || c > '9') return ParseStatus::NotANumber;
        v = 10 * v + (c - '0');
        ++digits;
    }
    if (digits == 0) return ParseStatus::NotANumber;
    if (v > 255) return ParseStatus::ValueTooLarge;
    value = static_cast<uint8_t>(v);
    return ParseStatus::Ok;
}

inline ParseStatus referenceParse(std::string_view text, std::size_t perLine, CircuitImage& image) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t nl = text.find('\n', start);
        if (nl == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    for (std::size_t n = 0; n < lines.size(); ++n) {
        std::string_view line = lines[n];
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const bool last = n + 1 == lines.size();
        const std::size_t values = (line.size() + 1) / 4;
        if (!last && values < perLine) return ParseStatus::ShortLine;
        for (std::size_t i = 0; i < values; ++i) {
            uint8_t v = 0;
            const ParseStatus s = referenceField(line.substr(4 * i, 3), v);
            if (s != ParseStatus::Ok) return s;
            if (4 * i + 4 <= line.size()) image.sum += v;
            if (last) {
                image.last.push_back(v);
            } else if (i < perLine) {
                image.body.push_back(v);
            }
        }
    }
    image.lines = lines.size();
    return ParseStatus::Ok;
}

}  // namespace vantix::wire::reference
