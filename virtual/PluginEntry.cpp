// SPDX-License-Identifier: MIT
// The kit plug-in's one export: the library loads it through VANTIX_KIT.
#include "VirtualKit.h"

extern "C" __attribute__((visibility("default"))) const VantixKit* VantixKitEntry(void) {
    return vantix::virt::kit();
}
