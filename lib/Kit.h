// SPDX-License-Identifier: MIT
// Access to the USB kit: the plug-in named by VANTIX_KIT, or the built-in libusb kit.
#pragma once

#include "common/VantixKit.h"

namespace vantix {

// The kit every kit opening uses; resolved on first use, never at library load.
// Returns nullptr when the named plug-in cannot be loaded or has another ABI.
const VantixKit* activeKit();

// Use this kit instead of resolving one (tests); nullptr resolves again on next use.
void setKitForTesting(const VantixKit* kit);

// The built-in kit on libusb-1.0.
const VantixKit* libusbKit();

}  // namespace vantix
