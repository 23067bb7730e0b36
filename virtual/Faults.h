// SPDX-License-Identifier: MIT
// Faults a device can be told to show, for the reliability tests of the library and application.
#pragma once

#include <cstdint>

namespace vantix::virt {

// How corrupt property words are corrupted.
enum class PropertyFault : uint8_t { None, Channel, Depth };

// Transfer numbers count every transfer of the device from 1; zero disables a fault.
struct Faults {
    uint64_t failTransfer = 0;   // this one transfer fails
    uint64_t unplugAt = 0;       // this and every later transfer fails; the device leaves the bus
    uint64_t muteAt = 0;         // from this transfer on, replies never come (reads fail at once)
    uint64_t shortReply = 0;     // this reply (counted over reads from 1) carries half its bytes
    uint32_t dropNStatusAt = 0;  // nSTATUS reads low from this command-245 read after 241 (from 1)
    bool neverConfDone = false;  // CONF_DONE never rises
    PropertyFault corruptProperties = PropertyFault::None;
};

}  // namespace vantix::virt
