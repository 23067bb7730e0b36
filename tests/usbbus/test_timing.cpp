// SPDX-License-Identifier: MIT
// The bus's timing model: its schedule on small scripted cases, then a queued download on the
// timed bus against the same download one transfer at a time.
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "common/protocol/Commands.h"
#include "tests/usbbus/BusFixture.h"
#include "virtual/usbbus/UsbTiming.h"

namespace vantix::test {
namespace {

using namespace std::chrono_literals;
using usbbus::Nanos;
using usbbus::Scheduled;
using usbbus::UsbTiming;

// The host takes a completion as libusb does: it finds it, then finds nothing more and sleeps.
void hostTakes(UsbTiming& timing, Nanos completes) {
    EXPECT_TRUE(timing.take(completes));
    timing.idle();
}

TEST(UsbTimingModel, SynchronousSeriesCostsOneMicroframeEach) {
    UsbTiming timing(20us);
    for (int i = 1; i <= 5; ++i) {
        const Scheduled s = timing.schedule(10);
        EXPECT_EQ(s.completes, 125us * i);
        hostTakes(timing, s.completes);
    }
    EXPECT_EQ(timing.now(), 625us);
}

TEST(UsbTimingModel, QueuedSeriesFillsMicroframesUpToThePacketLimit) {
    UsbTiming timing(20us);
    std::vector<Nanos> completes;
    for (int i = 0; i < 32; ++i) completes.push_back(timing.schedule(10).completes);
    EXPECT_EQ(std::count(completes.begin(), completes.end(), 125us), 13);
    EXPECT_EQ(std::count(completes.begin(), completes.end(), 250us), 13);
    EXPECT_EQ(std::count(completes.begin(), completes.end(), 375us), 6);
    // The host sees the first microframe's completions, not the next one's before its boundary.
    EXPECT_TRUE(timing.take(125us));
    EXPECT_TRUE(timing.take(125us));
    EXPECT_FALSE(timing.take(250us));
    EXPECT_TRUE(timing.take(250us)) << "after finding nothing due it waits for the next";
    // A transfer of several packets takes one slot per 512 bytes: 4 + 4 + 4 fill 12 slots, the
    // fourth runs over into the next microframe.
    UsbTiming large(20us);
    EXPECT_EQ(large.schedule(2048).completes, 125us);
    EXPECT_EQ(large.schedule(2048).completes, 125us);
    EXPECT_EQ(large.schedule(2048).completes, 125us);
    EXPECT_EQ(large.schedule(2048).completes, 250us);
}

TEST(UsbTimingModel, ReplyWaitsForItsTurnaround) {
    struct Case {
        Nanos turnaround;
        Nanos replyCompletes;
    };
    // The request's packet ends 9.6 us into the first microframe; the reply moves in the first
    // slot after it is ready, from the second microframe on (the host asks only then).
    for (const Case& c : {Case{0us, 250us}, Case{20us, 250us}, Case{230us, 250us}, Case{300us, 375us}}) {
        SCOPED_TRACE(c.turnaround.count());
        UsbTiming timing(c.turnaround);
        const Scheduled request = timing.schedule(2);
        EXPECT_EQ(request.completes, 125us);
        hostTakes(timing, request.completes);
        EXPECT_EQ(timing.schedule(8, request.wireEnd + timing.turnaround()).completes, c.replyCompletes);
    }
}

// The same download one transfer at a time (the libusb kit without its queue) and queued.
class TimedDownload : public UsbBusTest {
protected:
    void SetUp() override {
        setKitForTesting(nullptr);
        setSplashForTesting(&quiet_);
        bus_ = std::make_unique<usbbus::EmulatedBus>(std::make_unique<UsbTiming>(20us));
    }
    struct Run {
        int32_t result = -1;
        Nanos modeled{0};
        std::vector<usbbus::WireTransfer> wire;
    };
    Run download(usbbus::UsbfsDevice& device, bool queued, const char* mode) {
        VantixKit plain = *libusbKit();
        plain.submitTransfer = nullptr;
        plain.reapTransfer = nullptr;
        setKitForTesting(queued ? libusbKit() : &plain);
        Run r;
        int32_t type = 0;
        EXPECT_EQ(OpenUSB(&type), VANTIX_OK);
        uint32_t info[2] = {};
        EXPECT_EQ(ReceiveData(cmd::kConfigModule, cmd::kReadHardwareInfo, 8, info, 1), VANTIX_OK);
        device.clearWire();
        const Nanos before = bus_->modeledTime();
        r.result = DownLoad(type, info[0], mode, VANTIX_CIRCUIT_DIR);
        r.modeled = bus_->modeledTime() - before;
        r.wire = device.wire();
        EXPECT_EQ(device.unreaped(), 0u) << "nothing left in flight after DownLoad";
        USB_Close();
        setKitForTesting(nullptr);
        return r;
    }
};

bool sameWire(const std::vector<usbbus::WireTransfer>& a, const std::vector<usbbus::WireTransfer>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
        return x.endpoint == y.endpoint && x.bytes == y.bytes && x.ok == y.ok;
    });
}

TEST_F(TimedDownload, QueuedDownloadIsTheSameOnTheWireAndTenTimesFaster) {
    struct Case {
        const char* options;
        const char* mode;
    };
    for (const Case& c : {Case{"type=1", "50MHz 8ch 2Kbit"}, Case{"type=8,board=narrow", "200MHz 8ch 32Kbit"},
                          Case{"type=8,board=wide", "200MHz 8ch 32Kbit"}}) {
        SCOPED_TRACE(c.options);
        usbbus::UsbfsDevice& device = plug(std::string(c.options) + ",clock=manual");
        const Run plain = download(device, false, c.mode);
        const Run queued = download(device, true, c.mode);
        EXPECT_EQ(plain.result, VANTIX_OK);
        EXPECT_EQ(queued.result, plain.result);
        EXPECT_TRUE(sameWire(queued.wire, plain.wire)) << "the frames on the wire differ";
        EXPECT_GE(plain.modeled, 125us * static_cast<int64_t>(plain.wire.size()));
        EXPECT_LE(queued.modeled * 10, plain.modeled);
        bus_->unplug(device);
    }
}

TEST_F(TimedDownload, UnplugInTheMiddleOfTheQueueEndsAsBefore) {
    usbbus::UsbfsDevice& first = plug("type=8,board=narrow,clock=manual,unplug=1500");
    const Run plain = download(first, false, "200MHz 8ch 32Kbit");
    usbbus::UsbfsDevice& second = plug("type=8,board=narrow,clock=manual,unplug=1500");
    bus_->unplug(first);
    const Run queued = download(second, true, "200MHz 8ch 32Kbit");
    EXPECT_EQ(plain.result, VANTIX_ERR_NSTATUS);
    EXPECT_EQ(queued.result, plain.result);
}

}  // namespace
}  // namespace vantix::test
