// SPDX-License-Identifier: MIT
// Property word layouts A and B, the channel count and data count tables.
#include "lib/wire/PropertyWord.h"

#include "common/VantixLibIF.h"
#include "common/protocol/Models.h"

namespace vantix::wire {
namespace {

// Unpacks a property word into PropertyFields by shifting and masking, then turns the channel and
// depth codes into counts through fixed tables. The two decoders take the same fields from
// different bits, so the caller has to pair the decoder with the reply that readsWideProperty
// selects. Decoding accepts every word; an unknown code shows up only later, as nullopt from
// channelCount or dataCount.
int32_t bits(uint32_t word, int low, int width) {
    return static_cast<int32_t>((word >> low) & ((1u << width) - 1u));
}

}  // namespace

bool readsWideProperty(int32_t deviceType, int32_t module) {
    return models::oneWordReply(deviceType, module);
}

PropertyFields decodeLayoutA(uint32_t word) {
    PropertyFields f;
    f.deepMemoryFlag = bits(word, 2, 1) != 0;
    f.trimFlag = bits(word, 3, 1) != 0;
    f.revision = bits(word, 4, 4);
    f.version = bits(word, 8, 4);
    f.kind = bits(word, 12, 4);
    // Kind has to be decoded before the codes: an analyzer's pair starts at bit 24, every other
    // kind's at bit 16.
    const int codes = f.kind == VANTIX_KIND_ANALYZER ? 24 : 16;
    f.depthCode = bits(word, codes, 4);
    f.channelCode = bits(word, codes + 4, 4);
    return f;
}

PropertyFields decodeLayoutB(uint32_t word) {
    PropertyFields f;
    f.revision = bits(word, 0, 4);
    f.version = bits(word, 4, 4);
    f.deepMemoryFlag = bits(word, 14, 1) != 0;
    f.trimFlag = bits(word, 15, 1) != 0;
    f.depthCode = bits(word, 16, 8);
    f.channelCode = bits(word, 24, 4);
    f.kind = bits(word, 28, 4);
    return f;
}

std::optional<int32_t> channelCount(int32_t kind, int32_t channelCode) {
    switch (channelCode) {
        case 3:
            return 8;
        case 4:
            return 16;
        case 5:
            if (kind == VANTIX_KIND_ANALYZER) return 32;
            return std::nullopt;
        default:
            return std::nullopt;
    }
}

std::optional<int32_t> dataCount(const PropertyFields& f) {
    if (f.kind == VANTIX_KIND_GENERATOR) {
        switch (f.depthCode) {
            case 8:
                return 256;
            case 10:
                return 1024;
            case 15:
                return 32768;
            default:
                return std::nullopt;
        }
    }
    // Analyzer: 2^code, less 129 for deep memory, less one more when trimmed.
    const bool known =
        f.deepMemoryFlag ? (f.depthCode == 15 || f.depthCode == 18) : (f.depthCode >= 9 && f.depthCode <= 11);
    if (!known) return std::nullopt;
    // A deep, trimmed analyzer with code 15 gets 32768 − 129 − 1 = 32638; code 10 with neither
    // flag gives 1024.
    return (int32_t{1} << f.depthCode) - (f.deepMemoryFlag ? 129 : 0) - (f.trimFlag ? 1 : 0);
}

}  // namespace vantix::wire
