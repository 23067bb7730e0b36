// SPDX-License-Identifier: MIT
// The names a mistyped one was probably meant to be: "uat" → uart, "I2C" → i2c, "spi_flsh" →
// spiflash. Edit distance with swapped neighbours counting one, letters compared without case.
#pragma once

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

namespace vantix {

inline std::size_t editDistance(std::string_view a, std::string_view b) {
    auto same = [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    };
    // Three rows of the optimal-string-alignment table.
    std::vector<std::size_t> before(b.size() + 1), last(b.size() + 1), row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) last[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t cost = same(a[i - 1], b[j - 1]) ? 0 : 1;
            row[j] = std::min({last[j] + 1, row[j - 1] + 1, last[j - 1] + cost});
            if (i > 1 && j > 1 && same(a[i - 1], b[j - 2]) && same(a[i - 2], b[j - 1]))
                row[j] = std::min(row[j], before[j - 2] + 1);
        }
        std::swap(before, last);
        std::swap(last, row);
    }
    return last[b.size()];
}

// The nearest of `names` (at most three, in their order), when they are near enough to be meant:
// one edit for names up to four letters, two beyond. Empty when none is.
inline std::vector<std::string> closestNames(std::string_view typed, const std::vector<std::string>& names) {
    const std::size_t limit = typed.size() <= 4 ? 1 : 2;
    std::size_t best = limit;
    std::vector<std::string> out;
    for (const std::string& name : names) {
        const std::size_t d = editDistance(typed, name);
        if (d > best) continue;
        if (d < best) out.clear();
        best = d;
        if (out.size() < 3) out.push_back(name);
    }
    return out;
}

}  // namespace vantix
