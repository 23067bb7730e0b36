// SPDX-License-Identifier: MIT
// Tests of the library's built-in libusb kit on the emulated USB bus: a fresh bus per test, the
// libusb kit selected (VANTIX_KIT is unset by main), and the library's device closed afterwards.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/VantixLibIF.h"
#include "lib/Kit.h"
#include "lib/Splash.h"
#include "virtual/usbbus/EmulatedBus.h"

namespace vantix::test {

// A progress display that shows nothing.
class QuietProgress final : public Progress {
public:
    void show(std::string_view, std::string_view) override {}
    void setProgress(int) override {}
    void close() override {}
};

// Device options from the virtual instrument's option list.
inline usbbus::DeviceSetup setupFrom(const std::string& options, bool claimFails = false) {
    std::string error;
    auto parsed = virt::parseOptions(options, &error);
    EXPECT_TRUE(parsed) << error;
    usbbus::DeviceSetup setup;
    setup.model = parsed ? parsed->device : virt::DeviceOptions{};
    setup.claimFails = claimFails;
    return setup;
}

class UsbBusTest : public testing::Test {
protected:
    void SetUp() override {
        setKitForTesting(nullptr);
        setSplashForTesting(&quiet_);
        bus_ = std::make_unique<usbbus::EmulatedBus>();
    }
    void TearDown() override {
        USB_Close();
        bus_.reset();
        setSplashForTesting(nullptr);
    }

    usbbus::UsbfsDevice& plug(const std::string& options = "", bool claimFails = false) {
        return bus_->plug(setupFrom(options, claimFails));
    }
    // Plug one device and open it through the library.
    usbbus::UsbfsDevice& open(const std::string& options = "") {
        usbbus::UsbfsDevice& device = plug(options);
        int32_t type = 0;
        EXPECT_EQ(OpenUSB(&type), VANTIX_OK);
        return device;
    }

    std::unique_ptr<usbbus::EmulatedBus> bus_;
    QuietProgress quiet_;
};

}  // namespace vantix::test
