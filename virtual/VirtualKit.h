// SPDX-License-Identifier: MIT
// The virtual instrument as engineers use it: the kit table the plug-in exports, the bus
// configuration, and the emulated devices for tests to drive and inspect.
#pragma once

#include <string>
#include <string_view>

#include "common/VantixKit.h"
#include "virtual/Instrument.h"

namespace vantix::virt {

// The kit table the plug-in exports.
const VantixKit* kit();

// Rebuild the bus from an option list; false, an empty bus and the reason on a bad list (the
// reason goes to standard error when error is null).
bool configure(std::string_view options, std::string* error = nullptr);

// Rebuild the bus from VANTIX_VIRTUAL, reporting a bad list once on standard error.
bool configureFromEnvironment();

// The devices on the bus, in scan order (nullptr past the last); valid until the next configure.
Instrument* instrument(int index = 0);

// Kit objects not yet closed: driver handles and registered devices.
struct HandleCounts {
    int drivers = 0;
    int devices = 0;
};
HandleCounts openHandles();

}  // namespace vantix::virt
