// SPDX-License-Identifier: MIT
// Model facts: the newer model group, where ModuleTable keeps a slot's entries, which modules
// need what at set-up, and how a generator's length is chosen.
#pragma once

#include <cstdint>

namespace vantix::models {

// DeviceTypes 6..9 form the newer group: their modules 8..15 answer the status and property reads
// with one word, and the wide board takes the wide readout and upload forms.
inline constexpr int32_t kFirstNewerType = 6;
inline constexpr int32_t kLastNewerType = 9;
inline constexpr int32_t kFirstOneWordModule = 8;
inline constexpr int32_t kLastModule = 15;

constexpr bool newerModel(int32_t deviceType) {
    return deviceType >= kFirstNewerType && deviceType <= kLastNewerType;
}
// The module answers command 48 (and has its property read through command 50) with one word.
constexpr bool oneWordReply(int32_t deviceType, int32_t module) {
    return newerModel(deviceType) && module >= kFirstOneWordModule && module <= kLastModule;
}

// DeviceType 8 needs command 65 on module 8 before any module is set up.
inline constexpr int32_t kModule8SetupType = 8;
inline constexpr int32_t kModule8SetupModule = 8;

// ModuleTable: module numbers from entry 0, channel counts from 8, data counts from 16, one entry
// per slot (analyzers 0..3, generators 4..7).
inline constexpr int kTableModules = 0;
inline constexpr int kTableChannels = 8;
inline constexpr int kTableDataCounts = 16;

// Analyzers of Version 4 fill their memory once at the chosen interval before they look for the
// trigger; the host waits for that and then sends command 40.
inline constexpr int32_t kPrefillVersion = 4;

// A generator of Version 4, Revision 4 plays between a start and an end address instead of 2^n words.
constexpr bool playsAddressRange(int32_t version, int32_t revision) {
    return version == 4 && revision == 4;
}

// Command 160's value: the pattern plays 2^code words. Only generators of 256 words choose it;
// every other depth is given code 5, which they ignore.
inline constexpr int32_t kLengthChoosingDepth = 256;
inline constexpr uint32_t kIgnoredLengthCode = 5;
inline constexpr uint32_t kStartupLengthCode = 8;  // 256 words
constexpr uint32_t patternLengthCode(int32_t generatorDepth, int words) {
    if (generatorDepth != kLengthChoosingDepth) return kIgnoredLengthCode;
    switch (words) {
        case 64:
            return 6;
        case 128:
            return 7;
        case 256:
            return 8;
        default:
            return kIgnoredLengthCode;
    }
}

// Command 163's value.
inline constexpr uint32_t kRepeatOnce = 1;
inline constexpr uint32_t kRepeatContinuous = 0;

}  // namespace vantix::models
