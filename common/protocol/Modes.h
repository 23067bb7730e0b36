// The circuit mode each model starts with; shared by the application and the command line.
#pragma once

#include <cstdint>
#include <string_view>

namespace vantix::modes {

// The start-up mode of a DeviceType (UTF-8, byte-identical to the library's mode names);
// empty for a type that has none.
constexpr std::string_view startupMode(int32_t deviceType) {
    switch (deviceType) {
        case 1:
            return "50MHz 8ch 2Kbit";
        case 2:
            return "50MHz 16ch 1Kbit";
        case 4:
        case 6:
            return "100MHz 16ch 1Kbit";
        case 5:
            return "100MHz 8ch 2Kbit";
        case 7:
            return "折返しテスト";
        case 8:
            return "200MHz 8ch 32Kbit";
        case 9:
            return "66.6MHz 16ch 1Kbit";
        default:
            return {};
    }
}

}  // namespace vantix::modes
