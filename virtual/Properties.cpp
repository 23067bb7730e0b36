#include "Properties.h"

#include <array>
#include <utility>

namespace vantix::virt {
namespace {

// Interval codes from the fastest step up, and the interval of each step in nanoseconds; the
// generator's steps are offset by one, so the table has one interval more than codes.
constexpr std::array<uint32_t, 21> kCodes = {128, 129, 112, 113, 114, 96, 97, 98, 80, 81, 82,
                                             64,  65,  66,  48,  49,  50, 32, 33, 34, 16};
constexpr std::array<int64_t, 22> kStepNs = {
    5,     10,    25,     50,     100,    250,     500,     1000,    2500,     5000,     10000,
    25000, 50000, 100000, 250000, 500000, 1000000, 2500000, 5000000, 10000000, 25000000, 50000000};

std::optional<std::size_t> stepOf(uint32_t code) {
    for (std::size_t i = 0; i < kCodes.size(); ++i)
        if (kCodes[i] == code) return i;
    return std::nullopt;
}

}  // namespace

uint32_t propertyWordA(const ModuleSpec& s) {
    const uint32_t codes = uint32_t(s.depthCode & 0xF) | uint32_t(s.channelCode & 0xF) << 4;
    const uint32_t placed = s.kind == kAnalyzerKind ? codes << 24 : codes << 16;
    return placed | uint32_t(s.kind & 0xF) << 12 | uint32_t(s.version & 0xF) << 8 |
           uint32_t(s.revision & 0xF) << 4 | uint32_t(s.trimFlag) << 3 | uint32_t(s.deepMemoryFlag) << 2;
}

uint32_t propertyWordB(const ModuleSpec& s) {
    return uint32_t(s.kind & 0xF) << 28 | uint32_t(s.channelCode & 0xF) << 24 | uint32_t(s.depthCode) << 16 |
           uint32_t(s.trimFlag) << 15 | uint32_t(s.deepMemoryFlag) << 14 | uint32_t(s.version & 0xF) << 4 |
           uint32_t(s.revision & 0xF);
}

int64_t analyzerDataCount(const ModuleSpec& s) {
    const int64_t nominal = int64_t{1} << (s.depthCode & 31);
    const int64_t count = nominal - (s.deepMemoryFlag ? 129 : 0) - (s.trimFlag ? 1 : 0);
    return count > 0 ? count : 0;
}

int channelCount(const ModuleSpec& s) {
    if (s.channelCode <= 3) return 8;
    if (s.channelCode == 4) return 16;
    return 32;
}

std::optional<Nanos> analyzerInterval(uint32_t code) {
    if (auto step = stepOf(code)) return Nanos{kStepNs[*step]};
    return std::nullopt;
}

std::optional<Nanos> generatorInterval(uint32_t code) {
    if (auto step = stepOf(code)) return Nanos{kStepNs[*step + 1]};
    return std::nullopt;
}

}  // namespace vantix::virt
