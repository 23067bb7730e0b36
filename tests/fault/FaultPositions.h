// SPDX-License-Identifier: MIT
// Where a fault matrix puts its one fault: every one of the first transfers (start-up), every one
// of the last (the capture and its readout, or the upload and the start), evenly spread ones
// between them, and one past the end, where the fault never fires.
#pragma once

#include <algorithm>
#include <cstdint>
#include <set>
#include <vector>

namespace vantix::fault {

inline constexpr uint64_t kFirstPositions = 12;
inline constexpr uint64_t kLastPositions = 48;
inline constexpr uint64_t kSpreadPositions = 16;

// The positions tried in a run of this many transfers, ascending.
inline std::vector<uint64_t> faultPositions(uint64_t transfers) {
    std::set<uint64_t> out;
    for (uint64_t n = 1; n <= std::min(transfers, kFirstPositions); ++n) out.insert(n);
    for (uint64_t n = transfers > kLastPositions ? transfers - kLastPositions : 1; n <= transfers; ++n)
        out.insert(n);
    for (uint64_t k = 0; k <= kSpreadPositions; ++k) out.insert(1 + (transfers - 1) * k / kSpreadPositions);
    out.insert(transfers + 1);
    return {out.begin(), out.end()};
}

}  // namespace vantix::fault
