// SPDX-License-Identifier: MIT
// The virtual instrument as a kit plug-in the tests also reach directly: the library loads this
// object through VANTIX_KIT, and the tests inspect and reconfigure the same emulated device.
#pragma once

#include "virtual/Instrument.h"

namespace vantix::app::test::probe {

// This plug-in's path, for VANTIX_KIT.
const char* path();
// Rebuild the bus from an option list; only while no window holds the device open.
bool configure(const char* options);
// The emulated device.
virt::Instrument* device();

}  // namespace vantix::app::test::probe
