// SPDX-License-Identifier: MIT
// The built-in libusb kit on a machine with no instrument attached.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "common/VantixLibIF.h"
#include "common/protocol/UsbLink.h"
#include "lib/Kit.h"

namespace vantix::test {
namespace {

// Runs the built-in libusb kit, first through OpenUSB and then by direct calls to its functions.
// SetUp removes any test kit and the VANTIX_KIT variable so that the built-in kit is the one
// chosen, and TearDown closes the device and restores the variable.
class LibusbKit : public testing::Test {
protected:
    void SetUp() override {
        setKitForTesting(nullptr);
        if (const char* value = std::getenv("VANTIX_KIT")) saved_ = value;
        unsetenv("VANTIX_KIT");
    }
    void TearDown() override {
        USB_Close();
        if (saved_) setenv("VANTIX_KIT", saved_->c_str(), 1);
    }
    const VantixKit& kit = *libusbKit();

private:
    std::optional<std::string> saved_;
};

TEST_F(LibusbKit, OpenUsbFindsNoInstrument) {
    int32_t type = -1;
    EXPECT_EQ(OpenUSB(&type), VANTIX_ERR_NO_DEVICE) << "17 means libusb could not be initialised here";
    EXPECT_EQ(type, 0);
    setenv("VANTIX_KIT", "", 1);  // empty means the built-in kit too
    EXPECT_EQ(OpenUSB(&type), VANTIX_ERR_NO_DEVICE);
}

TEST_F(LibusbKit, HandlesShareOneContext) {
    void* first = kit.openDriver();
    ASSERT_NE(first, nullptr) << "libusb_init failed";
    void* second = kit.openDriver();
    ASSERT_NE(second, nullptr);
    EXPECT_GE(kit.driverVersion(first), usb::kMinKitVersion);
    kit.closeDriver(first);
    VantixKitDevice found[4] = {};
    // The result is a count, so 0 means a scan that worked and found nothing, and a negative value
    // means a scan that failed. The two checks on this handle depend on that difference.
    EXPECT_EQ(kit.scanDevices(second, usb::kVendorId, usb::kAnyProduct, found, 4), 0)
        << "the second handle still works after the first is closed";
    kit.closeDriver(second);
    EXPECT_LT(kit.scanDevices(second, usb::kVendorId, usb::kAnyProduct, found, 4), 0)
        << "a handle used after the last close is refused";
}

TEST_F(LibusbKit, UnknownDevicesAreRefused) {
    void* driver = kit.openDriver();
    ASSERT_NE(driver, nullptr);
    // 0 is the answer for a device that could not be registered, so it must not work as a device
    // handle either, which the second transfer below checks.
    EXPECT_EQ(kit.registerDevice(driver, 0x01020304, 0, 0, 0), 0u);
    uint8_t frame[2] = {0x10, 0x30};
    // Starts at 99 so that the 0 expected later must have been written by the failed transfer.
    uint32_t moved = 99;
    EXPECT_NE(kit.transfer(driver, 1, usb::kCommandPipe, frame, 2, usb::kTransferTimeoutMs, &moved), 0);
    EXPECT_EQ(moved, 0u);
    EXPECT_NE(kit.transfer(driver, 0, usb::kCommandPipe, frame, 2, usb::kTransferTimeoutMs, &moved), 0);
    kit.unregisterDevice(driver, 1);  // unknown handle: ignored
    kit.closeDriver(driver);
}

}  // namespace
}  // namespace vantix::test
