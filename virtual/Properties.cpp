// SPDX-License-Identifier: MIT
#include "virtual/Properties.h"

#include <array>
#include <utility>

#include "common/protocol/Intervals.h"

namespace vantix::virt {

// Packs a module's description into the two property word layouts and derives its sample count,
// channel count and intervals from the same codes. The functions keep no state, so each result
// depends on the arguments alone.
uint32_t propertyWordA(const ModuleSpec& s) {
    const uint32_t codes = uint32_t(s.depthCode & 0xF) | uint32_t(s.channelCode & 0xF) << 4;
    const uint32_t placed = s.kind == kAnalyzerKind ? codes << 24 : codes << 16;
    return placed | uint32_t(s.kind & 0xF) << 12 | uint32_t(s.version & 0xF) << 8 |
           uint32_t(s.revision & 0xF) << 4 | uint32_t(s.trimFlag) << 3 | uint32_t(s.deepMemoryFlag) << 2;
}

uint32_t propertyWordB(const ModuleSpec& s) {
    // Unlike in layout A, the depth code is not cut to four bits.
    return uint32_t(s.kind & 0xF) << 28 | uint32_t(s.channelCode & 0xF) << 24 | uint32_t(s.depthCode) << 16 |
           uint32_t(s.trimFlag) << 15 | uint32_t(s.deepMemoryFlag) << 14 | uint32_t(s.version & 0xF) << 4 |
           uint32_t(s.revision & 0xF);
}

int64_t analyzerDataCount(const ModuleSpec& s) {
    // The mask keeps the shift within 0..31. Depth 10 with both flags gives 1024 - 129 - 1 = 894.
    const int64_t nominal = int64_t{1} << (s.depthCode & 31);
    const int64_t count = nominal - (s.deepMemoryFlag ? 129 : 0) - (s.trimFlag ? 1 : 0);
    // Depth 7 with deep memory would give 128 - 129 = -1, hence the floor at 0.
    return count > 0 ? count : 0;
}

int channelCount(const ModuleSpec& s) {
    if (s.channelCode <= 3) return 8;
    if (s.channelCode == 4) return 16;
    return 32;
}

std::optional<Nanos> analyzerInterval(uint32_t code) {
    // A period of 0 marks an unknown code.
    if (const int64_t ns = intervals::analyzerPeriodNs(static_cast<int32_t>(code))) return Nanos{ns};
    return std::nullopt;
}

std::optional<Nanos> generatorInterval(uint32_t code) {
    if (const int64_t ns = intervals::generatorPeriodNs(static_cast<int32_t>(code))) return Nanos{ns};
    return std::nullopt;
}

}  // namespace vantix::virt
