// SPDX-License-Identifier: MIT
// The kit plug-in's exports: the library loads it through VANTIX_KIT.
#include "virtual/VirtualKit.h"

extern "C" __attribute__((visibility("default"))) const VantixKit* VantixKitEntry(void) {
    return vantix::virt::kit();
}

// Read VANTIX_VIRTUAL again and rebuild the bus: a process that opens the virtual instrument
// several times (a Python session) may give it other options each time. Only while no device is open.
extern "C" __attribute__((visibility("default"))) int VantixVirtualReconfigure(void) {
    return vantix::virt::configureFromEnvironment() ? 1 : 0;
}
