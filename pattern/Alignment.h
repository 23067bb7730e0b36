// SPDX-License-Identifier: MIT
// Where a capture of a pattern the generator plays round and round starts in it. The analyzer
// starts at any word of the running generator, so a loopback capture is the pattern rotated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace vantix::pattern {

struct Alignment {
    // The word the capture starts at: capture[i] == pattern[(i + phase) % size] for every i.
    std::optional<std::size_t> phase;
    // Without a phase: the longest run of capture samples from sample 0 that some word matches,
    // and the first word that matches that far.
    std::size_t matched = 0;
    std::size_t bestPhase = 0;
};

// Linear in the capture's and the pattern's lengths (a prefix search over the pattern read
// twice round), so a long capture of a pattern that never matches costs no more than one that
// does. Each element is one sample of the compared channels.
Alignment align(std::span<const uint32_t> pattern, std::span<const uint32_t> capture);

}  // namespace vantix::pattern
