// SPDX-License-Identifier: MIT
// The probe plug-in: the virtual instrument's kit table plus direct access for the tests.
#include "tests/app/VirtualProbe.h"

#include "virtual/VirtualKit.h"

extern "C" __attribute__((visibility("default"))) const VantixKit* VantixKitEntry(void) {
    return vantix::virt::kit();
}

namespace vantix::app::test::probe {

const char* path() {
    return VANTIX_PROBE_PATH;
}

bool configure(const char* options) {
    return virt::configure(options);
}

virt::Instrument* device() {
    return virt::instrument(0);
}

}  // namespace vantix::app::test::probe
