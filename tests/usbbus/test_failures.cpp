// SPDX-License-Identifier: MIT
// Transfers that fail on the real USB path: a device that never answers, a device pulled off
// the bus during a transfer, and the library's state afterwards.
#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

#include "common/protocol/Commands.h"
#include "common/protocol/UsbLink.h"
#include "tests/usbbus/BusFixture.h"

namespace vantix::test {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kBound{usb::kTransferTimeoutMs};

// CPU time this process has used, all threads.
std::chrono::nanoseconds processCpuTime() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

uint32_t hardwareInfo(int32_t* code = nullptr) {
    uint32_t reply[2] = {};
    const int32_t rc = ReceiveData(0, cmd::kReadHardwareInfo, 8, reply, 1);
    if (code) *code = rc;
    return reply[0];
}

// After the device has gone: its transfers fail, the library closes it and finds the next one.
void expectRecoveryAfterLoss(usbbus::EmulatedBus& bus) {
    EXPECT_EQ(SendCommand(0, cmd::kStartCircuit, 0, nullptr, -1), VANTIX_ERR_WRITE);
    int32_t code = 0;
    hardwareInfo(&code);
    EXPECT_EQ(code, VANTIX_ERR_WRITE) << "the read's request cannot be sent";
    USB_Close();
    int32_t type = -1;
    EXPECT_EQ(OpenUSB(&type), VANTIX_ERR_NO_DEVICE);
    EXPECT_EQ(type, 0);

    bus.plug(setupFrom("type=5,hwinfo=0x00C0FFEE"));
    EXPECT_EQ(OpenUSB(&type), VANTIX_OK);
    EXPECT_EQ(type, 5);
    EXPECT_EQ(hardwareInfo(&code), 0x00C0FFEEu);
    EXPECT_EQ(code, VANTIX_OK);
}

TEST_F(UsbBusTest, UnansweredReadTimesOutWithinTheBoundAndTheDeviceStaysUsable) {
    // Transfer 1 is the request, transfer 2 the reply that never comes.
    usbbus::UsbfsDevice& device = open("type=8,mute=2");
    const auto start = Clock::now();
    const auto cpuBefore = processCpuTime();
    int32_t code = 0;
    hardwareInfo(&code);
    const auto waited = Clock::now() - start;
    EXPECT_EQ(code, VANTIX_ERR_READ);
    EXPECT_GE(waited, kBound - milliseconds(50));
    EXPECT_LT(waited, kBound + milliseconds(1500));
    // libusb sleeps in poll() while the device NAKs; spinning on the node would burn the whole wait.
    EXPECT_LT(processCpuTime() - cpuBefore, kBound / 3);
    EXPECT_EQ(device.unanswered(), 0u) << "libusb discarded the URB it gave up on";
    EXPECT_EQ(SendCommand(1, cmd::kStartCapture, 0, nullptr, -1), VANTIX_OK);
    EXPECT_EQ(device.wire().back().bytes, (std::vector<uint8_t>{0x10, 0x10}));
}

TEST_F(UsbBusTest, StalledTransferFailsAtOnceAndTheNextOneGoesThrough) {
    for (const bool write : {true, false}) {
        SCOPED_TRACE(write ? "request stalls" : "reply stalls");
        USB_Close();
        bus_.reset();
        bus_ = std::make_unique<usbbus::EmulatedBus>();
        // Transfer 1 is the request, transfer 2 its reply.
        open(std::string("type=8,hwinfo=0x00020001,fail=") + (write ? "1" : "2"));
        const auto start = Clock::now();
        int32_t code = 0;
        hardwareInfo(&code);
        EXPECT_EQ(code, write ? VANTIX_ERR_WRITE : VANTIX_ERR_READ);
        EXPECT_LT(Clock::now() - start, kBound) << "a stall is not a timeout";
        EXPECT_EQ(hardwareInfo(&code), 0x00020001u);
        EXPECT_EQ(code, VANTIX_OK);
    }
}

TEST_F(UsbBusTest, DeviceLostDuringATransferFailsItAtOnceAndTheLibraryRecovers) {
    struct Case {
        const char* name;
        const char* options;
        bool write;  // the lost transfer is the request (24), else the reply (25)
    };
    const Case cases[] = {
        {"during a command", "type=8,unplug=1", true},
        {"during a reply", "type=8,unplug=2", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        USB_Close();
        bus_.reset();  // one testbed at a time: it owns the process's redirection
        bus_ = std::make_unique<usbbus::EmulatedBus>();
        usbbus::UsbfsDevice& device = open(c.options);
        const auto start = Clock::now();
        int32_t code = 0;
        if (c.write)
            code = SendCommand(0, cmd::kStartCircuit, 0, nullptr, -1);
        else
            hardwareInfo(&code);
        EXPECT_LT(Clock::now() - start, kBound) << "a lost device is not a timeout";
        EXPECT_EQ(code, c.write ? VANTIX_ERR_WRITE : VANTIX_ERR_READ);
        EXPECT_FALSE(device.connected());
        expectRecoveryAfterLoss(*bus_);
    }
}

TEST_F(UsbBusTest, DeviceUnpluggedWhileAReadWaitsFailsTheRead) {
    usbbus::UsbfsDevice& device = open("type=8,mute=2");
    std::atomic<bool> finished = false;
    std::thread unplugger([&] {
        while (!finished && device.unanswered() == 0) std::this_thread::yield();
        if (!finished) bus_->unplug(device);
    });
    const auto start = Clock::now();
    int32_t code = 0;
    hardwareInfo(&code);
    finished = true;
    unplugger.join();
    EXPECT_EQ(code, VANTIX_ERR_READ);
    EXPECT_LT(Clock::now() - start, kBound);
    expectRecoveryAfterLoss(*bus_);
}

}  // namespace
}  // namespace vantix::test
