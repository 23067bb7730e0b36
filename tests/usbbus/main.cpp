// SPDX-License-Identifier: MIT
// The tests run with umockdev's preload library, which must be loaded before anything else, so
// the program re-executes itself with it first. The library must pick its libusb kit.
#include <gtest/gtest.h>

#include <cstdlib>

#include "virtual/usbbus/Preload.h"

int main(int argc, char** argv) {
    if (!vantix::usbbus::ensurePreloaded(argv)) return 1;
    unsetenv("VANTIX_KIT");
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
