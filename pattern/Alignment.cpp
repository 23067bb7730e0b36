// SPDX-License-Identifier: MIT
// Knuth–Morris–Pratt over the pattern read round twice, looking for the capture's first period.
#include "pattern/Alignment.h"

#include <algorithm>
#include <vector>

namespace vantix::pattern {

Alignment align(std::span<const uint32_t> pattern, std::span<const uint32_t> capture) {
    Alignment result;
    const std::size_t n = pattern.size();
    if (n == 0) return result;
    if (capture.empty()) {
        result.phase = 0;
        return result;
    }
    // The first period of the capture decides the phase; every later sample only confirms it,
    // since two phases that agree on a whole period give the same words from then on.
    const auto needle = capture.first(std::min(capture.size(), n));
    const std::size_t k = needle.size();
    std::vector<std::size_t> border(k, 0);
    for (std::size_t i = 1, q = 0; i < k; ++i) {
        while (q > 0 && needle[i] != needle[q]) q = border[q - 1];
        if (needle[i] == needle[q]) ++q;
        border[i] = q;
    }
    std::size_t q = 0;
    for (std::size_t j = 0; j + 1 < n + k; ++j) {
        const uint32_t word = pattern[j % n];
        while (q > 0 && word != needle[q]) q = border[q - 1];
        if (word == needle[q]) ++q;
        if (q > result.matched) {
            result.matched = q;
            result.bestPhase = j + 1 - q;
        }
        if (q == k) break;
    }
    if (result.matched < k) return result;
    const std::size_t phase = result.bestPhase;
    for (std::size_t i = k; i < capture.size(); ++i) {
        if (capture[i] != pattern[(i + phase) % n]) {
            result.matched = i;
            return result;
        }
    }
    result.matched = capture.size();
    result.phase = phase;
    return result;
}

}  // namespace vantix::pattern
