// SPDX-License-Identifier: MIT
// The fourteen circuit modes, the mode each model starts with, and the readout's window shift.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

namespace vantix::modes {

// A mode's name (UTF-8, byte-identical to the library's; "外部ｸﾛｯｸ" keeps its half-width katakana)
// and an ASCII alias for the Japanese ones.
struct Mode {
    std::string_view name;
    std::string_view alias;
};
inline constexpr std::array<Mode, 14> kModes = {{
    {"200MHz 8ch 32Kbit", ""},
    {"200MHz 8ch 256Kbit", ""},
    {"100MHz 16ch 32Kbit", ""},
    {"100MHz 16ch 256Kbit", ""},
    {"外部ｸﾛｯｸ 16ch 32Kbit", "extclock 16ch 32Kbit"},
    {"外部ｸﾛｯｸ 16ch 256Kbit", "extclock 16ch 256Kbit"},
    {"100MHz 16ch 1Kbit", ""},
    {"100MHz 8ch 2Kbit", ""},
    {"66.6MHz 16ch 1Kbit", ""},
    {"66.6MHz 8ch 2Kbit", ""},
    {"50MHz 16ch 1Kbit", ""},
    {"50MHz 8ch 2Kbit", ""},
    {"信号発生 8ch 32Kbit", "generator 8ch 32Kbit"},
    {"折返しテスト", "loopback"},
}};

// Modes sampling on the instrument's external clock input: the interval setting says nothing of the rate.
constexpr bool externalClock(std::string_view name) {
    return name == kModes[4].name || name == kModes[5].name;
}

// The start-up mode of a DeviceType; empty for a type that has none.
constexpr std::string_view startupMode(int32_t deviceType) {
    switch (deviceType) {
        case 1:
            return kModes[11].name;
        case 2:
            return kModes[10].name;
        case 4:
        case 6:
            return kModes[6].name;
        case 5:
            return kModes[7].name;
        case 7:
            return kModes[13].name;
        case 8:
            return kModes[0].name;
        case 9:
            return kModes[8].name;
        default:
            return {};
    }
}

// Deep-memory captures start this many samples into the memory; the four 16-channel deep-memory
// modes one sample more.
inline constexpr int32_t kWindowShift = 96;
inline constexpr int32_t kSixteenChannelWindowShift = 97;
constexpr int32_t windowShiftFor(std::string_view mode) {
    constexpr std::array<std::string_view, 4> kSixteenChannel = {kModes[2].name, kModes[3].name,
                                                                 kModes[4].name, kModes[5].name};
    return std::find(kSixteenChannel.begin(), kSixteenChannel.end(), mode) != kSixteenChannel.end()
               ? kSixteenChannelWindowShift
               : kWindowShift;
}

}  // namespace vantix::modes
