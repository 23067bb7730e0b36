// SPDX-License-Identifier: MIT
// The names suggested for a mistyped one.
#include <gtest/gtest.h>

#include "common/Closest.h"

namespace {

TEST(Closest, SuggestsOnlyNamesNearEnough) {
    const std::vector<std::string> names{"i2c", "i2s", "jtag", "spi", "spiflash", "uart", "usb_signalling"};
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"uart", {"uart"}},
        {"UART", {"uart"}},          // case is no edit
        {"uat", {"uart"}},           // one left out
        {"aurt", {"uart"}},          // two swapped neighbours are one edit
        {"spi_flsh", {"spiflash"}},  // two edits on a long name
        {"i2x", {"i2c", "i2s"}},     // equally near: both, in order
        {"sp", {"spi"}},
        {"xyz", {}},   // nothing near
        {"jtg2", {}},  // two edits on a short name are too many
        {"usb_signaling", {"usb_signalling"}},
        {"", {}},
    };
    for (const auto& [typed, want] : cases) EXPECT_EQ(vantix::closestNames(typed, names), want) << typed;
}

}  // namespace
