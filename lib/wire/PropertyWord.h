// SPDX-License-Identifier: MIT
// Property words of a loaded circuit's modules: the two layouts and the count tables.
#pragma once

#include <cstdint>
#include <optional>

namespace vantix::wire {

// The fields one property word describes.
struct PropertyFields {
    int32_t version = 0;
    int32_t revision = 0;
    int32_t kind = 0;
    int32_t depthCode = 0;
    int32_t channelCode = 0;
    bool trimFlag = false;
    bool deepMemoryFlag = false;
};

// Tell whether the module's word is read with command 50 (4-byte reply, layout B).
bool readsWideProperty(int32_t deviceType, int32_t module);

// Decode the word of command 48's reply (second word); the codes' place depends on Kind.
PropertyFields decodeLayoutA(uint32_t word);

// Decode the word of command 50's reply.
PropertyFields decodeLayoutB(uint32_t word);

// Return the channel count of an analyzer (kind 1) or generator (kind 2), nullopt if unknown.
std::optional<int32_t> channelCount(int32_t kind, int32_t channelCode);

// Return the usable memory depth of an analyzer or generator, nullopt if unknown.
std::optional<int32_t> dataCount(const PropertyFields& fields);

}  // namespace vantix::wire
