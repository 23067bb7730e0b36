// SPDX-License-Identifier: MIT
// The shared plug-in as the library loads it: one export, its own bus, a working device.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include "common/VantixKit.h"
#include "common/protocol/UsbLink.h"

namespace {

// Loads the plug-in with dlopen, finds its entry function by name and runs one request and reply
// through the table of functions it returns. The steps build on each other, from driver to scan to
// registration to transfer, so a missing library, entry or handle ends the test at once.
TEST(VirtualPlugin, ExportsOnlyTheKitEntryAndServesADevice) {
    void* handle = dlopen(VANTIX_VIRTUAL_PLUGIN, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    auto entry = reinterpret_cast<VantixKitEntryFn>(dlsym(handle, "VantixKitEntry"));
    ASSERT_NE(entry, nullptr);
    // C++ functions can be looked up only by their mangled names, so a changed signature needs a
    // new string here.
    EXPECT_EQ(dlsym(handle, "_ZN6vantix4virt3kitEv"), nullptr);  // the model stays hidden
    EXPECT_EQ(dlsym(handle,
                    "_ZN6vantix4virt9configureESt17basic_string_viewIcSt11char_traitsIcEEPNSt7__"
                    "cxx1112basic_stringIcS3_SaIcEEE"),
              nullptr);

    const VantixKit* kit = entry();
    ASSERT_NE(kit, nullptr);
    EXPECT_EQ(kit->abi, static_cast<uint32_t>(VANTIX_KIT_ABI));
    void* driver = kit->openDriver();
    ASSERT_NE(driver, nullptr);
    VantixKitDevice device{};
    EXPECT_EQ(kit->scanDevices(driver, vantix::usb::kVendorId, 0, &device, 1), 1);
    const uint32_t registered = kit->registerDevice(driver, device.uniqueId, 0, 0, 0);
    ASSERT_NE(registered, 0u);
    uint8_t request[2] = {0xE1, 0x00};
    uint8_t reply[8] = {};
    uint32_t moved = 0;
    EXPECT_EQ(kit->transfer(driver, registered, vantix::usb::kCommandPipe, request, 2, 0, &moved), 0);
    EXPECT_EQ(moved, 2u);
    EXPECT_EQ(kit->transfer(driver, registered, vantix::usb::kReplyPipe, reply, 8, 0, &moved), 0);
    EXPECT_EQ(moved, 8u);
    EXPECT_EQ(reply[2], 2);  // the wide board by default
    // Release runs in reverse order, and dlclose comes last because the calls before it run code
    // inside the library.
    kit->unregisterDevice(driver, registered);
    kit->closeDriver(driver);
    dlclose(handle);
}

}  // namespace
