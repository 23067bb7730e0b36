// SPDX-License-Identifier: MIT
// The loopback alignment the plain way: every word of the pattern tried as the start, every
// sample compared until the first difference. Quadratic when the capture never matches; kept as
// the yardstick for pattern::align (a benchmark and an agreement test).
#pragma once

#include <cstdint>
#include <span>

#include "pattern/Alignment.h"

namespace vantix::reference {

inline pattern::Alignment plainAlignment(std::span<const uint32_t> pattern,
                                         std::span<const uint32_t> capture) {
    pattern::Alignment best;
    for (std::size_t p = 0; p < pattern.size(); ++p) {
        std::size_t i = 0;
        while (i < capture.size() && capture[i] == pattern[(i + p) % pattern.size()]) ++i;
        if (i == capture.size()) return {p, i, p};
        if (i > best.matched || p == 0) best = {std::nullopt, i, p};
    }
    return best;
}

}  // namespace vantix::reference
