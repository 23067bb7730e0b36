// SPDX-License-Identifier: MIT
// A line of text cut at a separator, empty fields kept: "a::b" is three fields, "" is one.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace vantix {

inline std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto end = std::min(text.find(separator, start), text.size());
        parts.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

}  // namespace vantix
