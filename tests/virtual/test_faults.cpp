// SPDX-License-Identifier: MIT
// Transfer faults: one failed transfer, a device pulled off the bus, a device that never
// answers, and a short reply; each through the option list and through the Instrument.
#include <gtest/gtest.h>

#include "common/protocol/Commands.h"
#include "common/protocol/UsbLink.h"
#include "tests/virtual/KitHost.h"

namespace vantix::virt {
namespace {

using test::KitHost;

// Makes the virtual device fail transfers on request and checks what the host side then sees. Each
// test calls configure() first, because scanning and registering need the device it puts on the
// bus. Some tests then plant a fault on the running instrument(). KitHost carries the ordinary
// traffic, and RawDevice calls the kit directly where byte counts and endpoints matter.
int32_t scanCount() {
    void* driver = kit()->openDriver();
    VantixKitDevice d{};
    const int32_t n = kit()->scanDevices(driver, usb::kVendorId, usb::kAnyProduct, &d, 1);
    kit()->closeDriver(driver);
    return n;
}

TEST(VirtualFaults, NthTransferFailsAlone) {
    ASSERT_TRUE(configure("fail=3"));
    KitHost host;
    EXPECT_TRUE(host.send(0, cmd::kConfigBegin));           // transfer 1
    EXPECT_FALSE(host.read(0, cmd::kReadHardwareInfo, 8));  // request 2 passes, reply 3 fails
    EXPECT_TRUE(host.read(0, cmd::kReadHardwareInfo, 8));
    // Fault positions are absolute transfer numbers, so the count so far plus one picks the very
    // next transfer.
    instrument()->faults().failTransfer = instrument()->transferCount() + 1;
    EXPECT_FALSE(host.send(0, cmd::kConfigBegin));
    EXPECT_TRUE(host.send(0, cmd::kConfigBegin));
}

TEST(VirtualFaults, UnpluggedDeviceFailsEveryTransferAndLeavesTheBus) {
    ASSERT_TRUE(configure("unplug=2"));
    KitHost host;
    EXPECT_TRUE(host.send(0, cmd::kConfigBegin));
    // Transfer 1 passed; transfer 2 and those after it fail, so this fault lasts where fail= hits
    // once.
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(host.send(0, cmd::kConfigBegin));
    EXPECT_EQ(scanCount(), 0);
    EXPECT_FALSE(KitHost().registered());
}

TEST(VirtualFaults, MuteDeviceTakesCommandsButNeverAnswers) {
    ASSERT_TRUE(configure(""));
    KitHost host;
    EXPECT_TRUE(host.read(0, cmd::kReadHardwareInfo, 8));
    instrument()->faults().muteAt = instrument()->transferCount() + 1;
    EXPECT_TRUE(host.send(0, cmd::kConfigBegin));
    EXPECT_FALSE(host.read(0, cmd::kReadHardwareInfo, 8));
    // Unlike an unplugged device, a mute one is still found by a scan.
    EXPECT_EQ(scanCount(), 1);
}

// Raw access for the cases the host helper hides: unasked reads and pre-filled buffers.
class RawDevice {
public:
    // configure() must have run before this, as the scan happens at once and its result supplies
    // the id to register.
    RawDevice() {
        driver_ = kit()->openDriver();
        VantixKitDevice d{};
        kit()->scanDevices(driver_, usb::kVendorId, 0, &d, 1);
        device_ = kit()->registerDevice(driver_, d.uniqueId, 0, 0, 0);
    }
    ~RawDevice() {
        // The registration was made through driver_, so it is released before that handle is
        // closed.
        kit()->unregisterDevice(driver_, device_);
        kit()->closeDriver(driver_);
    }
    int32_t transfer(uint8_t endpoint, uint8_t* bytes, uint32_t n, uint32_t* moved = nullptr) {
        uint32_t ignored = 0;
        return kit()->transfer(driver_, device_, endpoint, bytes, n, 0, moved ? moved : &ignored);
    }

private:
    void* driver_;
    uint32_t device_;
};

TEST(VirtualFaults, ShortReplyCarriesHalfAndSaysSo) {
    // short= counts replies, not transfers: the second reply is the fourth transfer.
    ASSERT_TRUE(configure("short=2,hwinfo=0x12345678"));
    RawDevice raw;
    uint8_t request[2] = {0xE1, 0x00};
    for (int reply = 1; reply <= 3; ++reply) {
        SCOPED_TRACE(reply);
        // The 0xAA fill exposes bytes the kit did not write: after 4 of 8 bytes, word 1 still
        // reads 0xAAAAAAAA.
        std::vector<uint8_t> buffer(8, 0xAA);
        uint32_t moved = 99;
        ASSERT_EQ(raw.transfer(usb::kCommandPipe, request, 2, &moved), 0);
        EXPECT_EQ(moved, 2u);
        ASSERT_EQ(raw.transfer(usb::kReplyPipe, buffer.data(), 8, &moved), 0);
        EXPECT_EQ(moved, reply == 2 ? 4u : 8u);
        EXPECT_EQ(test::wordAt(buffer, 0), 0x12345678u);
        EXPECT_EQ(test::wordAt(buffer, 1), reply == 2 ? 0xAAAAAAAAu : 0u);
    }
}

TEST(VirtualFaults, UnaskedReadsAndUnknownEndpointsFail) {
    ASSERT_TRUE(configure(""));
    RawDevice raw;
    // The first two bytes are also the request sent further down.
    uint8_t buffer[8] = {0xE1, 0x00};
    EXPECT_NE(raw.transfer(usb::kReplyPipe, buffer, 8), 0);
    EXPECT_NE(raw.transfer(0x81, buffer, 8), 0);
    EXPECT_NE(raw.transfer(0x04, buffer, 2), 0);
    ASSERT_EQ(raw.transfer(usb::kCommandPipe, buffer, 2), 0);
    EXPECT_EQ(raw.transfer(usb::kReplyPipe, buffer, 8), 0);
    EXPECT_NE(raw.transfer(usb::kReplyPipe, buffer, 8), 0);  // one request, one reply
}

}  // namespace
}  // namespace vantix::virt
