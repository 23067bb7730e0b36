// SPDX-License-Identifier: MIT
// An independent reading of a shipped .ttf file, as the download sees it.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "circuits/Catalogue.h"

namespace vantix::circuits::testing {

struct CircuitText {
    std::vector<std::string> lines;
    std::vector<uint8_t> sent;  // the configuration bytes the download sends, in order
    uint32_t sum = 0;           // the sum of all complete fields
    bool wellFormed = true;     // every field is a right-aligned decimal 0..255
};

inline std::string circuitPath(const std::string& baseName) {
    return VANTIX_CIRCUIT_DIR + baseName + ".ttf";
}

inline bool parseField(const std::string& line, std::size_t at, uint8_t& value) {
    std::string digits;
    for (std::size_t i = at; i < at + 3; ++i) {
        if (line[i] == ' ' && digits.empty()) continue;
        if (line[i] < '0' || line[i] > '9') return false;
        digits += line[i];
    }
    if (digits.empty() || std::stoi(digits) > 255) return false;
    value = static_cast<uint8_t>(std::stoi(digits));
    return true;
}

// Every line but the last sends perLine values; the last sends (length + 1) div 4.
inline CircuitText readCircuitText(const std::string& path, std::size_t perLine) {
    std::ifstream in(path, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    CircuitText out;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        out.lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    for (std::size_t l = 0; l < out.lines.size(); ++l) {
        const std::string& line = out.lines[l];
        const bool last = l + 1 == out.lines.size();
        const std::size_t sentFields = last ? (line.size() + 1) / 4 : perLine;
        for (std::size_t f = 0; f < sentFields || f < line.size() / 4; ++f) {
            uint8_t value = 0;
            if (f * 4 + 3 > line.size() || !parseField(line, f * 4, value)) {
                out.wellFormed = false;
                break;
            }
            if (f < line.size() / 4) out.sum += value;
            if (f < sentFields) out.sent.push_back(value);
        }
    }
    return out;
}

}  // namespace vantix::circuits::testing
