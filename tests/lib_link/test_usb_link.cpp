// SPDX-License-Identifier: MIT
// OpenUSB, USB_Close and the pipes' open-device checks, through the scripted kit.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/VantixLibIF.h"
#include "common/protocol/UsbLink.h"
#include "tests/support/ScriptedKit.h"

namespace vantix::test {
namespace {

// Takes OpenUSB, USB_Close and the pipes through success and failure while the scripted kit counts
// handles, registrations and misuse. Opening uses three driver handles in turn, for the probe, the
// scan and the device, and the failure tests pick one by its call number, counted from 0. Once a
// device is open, each transfer opens a further handle of its own, and the device's handle must be
// the only one left afterwards.
constexpr uint16_t kVendor = usb::kVendorId;

// Whether a command reaches the device: 0 with a device open, 20 without.
int32_t probeCommand() {
    return SendCommand(1, 16, 0, nullptr, -1);
}

// open is separate from result because the warnings, for several instruments or an unknown type,
// still leave the device open. deviceType is the product number even when it is unknown, and 0
// when nothing was opened.
struct OpenCase {
    std::string name;
    std::vector<VantixKitDevice> devices;
    uint32_t version;
    int32_t result;
    int32_t deviceType;
    bool open;
    int openDriverCalls;  // probe, scan, device: a failure stops the sequence where it happens
};

class OpenUsbOutcome : public testing::TestWithParam<OpenCase> {};

TEST_P(OpenUsbOutcome, ResultTypeStateAndHandles) {
    const OpenCase& c = GetParam();
    ScriptedKit kit;
    kit.devices = c.devices;
    kit.version = c.version;
    int32_t type = -1;
    EXPECT_EQ(OpenUSB(&type), c.result);
    EXPECT_EQ(type, c.deviceType);
    EXPECT_EQ(kit.openDriverCalls, c.openDriverCalls);
    EXPECT_EQ(kit.openDriverHandles(), c.open ? 1 : 0);
    EXPECT_EQ(kit.registeredDevices(), c.open ? 1 : 0);
    // The counts above are the kit's view. This asks the library itself whether it believes a
    // device is open.
    EXPECT_EQ(probeCommand(), c.open ? VANTIX_OK : VANTIX_ERR_NOT_OPEN);
    if (c.open) {
        ASSERT_EQ(kit.registrations.size(), 1u);
        const Registration& r = kit.registrations[0];
        // Skips other vendors, as OpenUSB must. The cases with open set all list an instrument of
        // this vendor, so the search finds one.
        const auto first = std::find_if(c.devices.begin(), c.devices.end(),
                                        [](const VantixKitDevice& d) { return d.vendorId == kVendor; });
        EXPECT_EQ(r.uniqueId, first->uniqueId) << "the first instrument the kit lists";
        EXPECT_EQ(r.configIndex, 0);
        EXPECT_EQ(r.interfaceNumber, 0);
        EXPECT_EQ(r.altSetting, 0);
    }
    USB_Close();
    EXPECT_EQ(kit.openDriverHandles(), 0);
    EXPECT_EQ(kit.registeredDevices(), 0);
    EXPECT_EQ(kit.misuse, 0);
}

// One driver call means the version was refused at the probe, two that the scan found nothing,
// three that the device was opened. 431 and 432 sit on either side of the lowest version accepted.
// TwoFirstUnknown shows that the warning for several instruments wins over the one for an unknown
// type.
INSTANTIATE_TEST_SUITE_P(
    Cases, OpenUsbOutcome,
    testing::Values(
        OpenCase{"NoDevice", {}, 1000, VANTIX_ERR_NO_DEVICE, 0, false, 2},
        OpenCase{"OtherVendorOnly", {{5, 0x1234, 8}}, 1000, VANTIX_ERR_NO_DEVICE, 0, false, 2},
        OpenCase{"OneInstrument", {{5, kVendor, 8}}, 1000, VANTIX_OK, 8, true, 3},
        OpenCase{"ProductAboveNine", {{5, kVendor, 12}}, 1000, VANTIX_WARN_UNKNOWN_TYPE, 12, true, 3},
        OpenCase{"ProductZero", {{5, kVendor, 0}}, 1000, VANTIX_WARN_UNKNOWN_TYPE, 0, true, 3},
        OpenCase{"TwoInstruments", {{7, kVendor, 3}, {5, kVendor, 8}}, 1000, VANTIX_WARN_SEVERAL, 3, true, 3},
        OpenCase{
            "TwoFirstUnknown", {{7, kVendor, 12}, {5, kVendor, 8}}, 1000, VANTIX_WARN_SEVERAL, 12, true, 3},
        OpenCase{"OtherVendorListedFirst", {{9, 0x1234, 1}, {5, kVendor, 2}}, 1000, VANTIX_OK, 2, true, 3},
        OpenCase{"KitVersion431", {{5, kVendor, 8}}, 431, VANTIX_ERR_KIT_VERSION, 0, false, 1},
        OpenCase{"KitVersion432", {{5, kVendor, 8}}, 432, VANTIX_OK, 8, true, 3}),
    [](const testing::TestParamInfo<OpenCase>& info) { return info.param.name; });

// VANTIX_DEVICE names one of three instruments by position or serial; unset (or empty) it changes
// nothing. The third has an unknown product id, which still shows as 34 once chosen.
struct ChoiceCase {
    const char* wanted;  // nullptr: unset
    int32_t result;
    int32_t deviceType;
    uint32_t uniqueId;  // 0: nothing registered
};

TEST(OpenUsb, OpensTheInstrumentVantixDeviceNames) {
    const ChoiceCase cases[] = {
        {nullptr, VANTIX_WARN_SEVERAL, 8, 5},
        {"", VANTIX_WARN_SEVERAL, 8, 5},
        {"1.3", VANTIX_OK, 6, 7},
        {"B2", VANTIX_OK, 6, 7},
        {"001.002", VANTIX_OK, 8, 5},
        {"A1", VANTIX_OK, 8, 5},
        {"C3", VANTIX_WARN_UNKNOWN_TYPE, 12, 9},
        {"1.4", VANTIX_ERR_NO_DEVICE, 0, 0},
        {"b2", VANTIX_ERR_NO_DEVICE, 0, 0},
        {"1.", VANTIX_ERR_NO_DEVICE, 0, 0},
        {"1.3x", VANTIX_ERR_NO_DEVICE, 0, 0},
    };
    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(c.wanted ? c.wanted : "unset");
        if (c.wanted)
            setenv("VANTIX_DEVICE", c.wanted, 1);
        else
            unsetenv("VANTIX_DEVICE");
        ScriptedKit kit;
        kit.devices = {{5, kVendor, 8}, {7, kVendor, 6}, {9, kVendor, 12}};
        kit.descriptions = {
            {1, 2, VANTIX_KIT_FREE, "A1"}, {1, 3, VANTIX_KIT_FREE, "B2"}, {1, 5, VANTIX_KIT_FREE, "C3"}};
        int32_t type = -1;
        EXPECT_EQ(OpenUSB(&type), c.result);
        EXPECT_EQ(type, c.deviceType);
        if (c.uniqueId != 0) {
            ASSERT_EQ(kit.registrations.size(), 1u);
            EXPECT_EQ(kit.registrations[0].uniqueId, c.uniqueId);
        } else {
            EXPECT_TRUE(kit.registrations.empty());
        }
        EXPECT_EQ(kit.openDriverHandles(), c.uniqueId != 0 ? 1 : 0);
        USB_Close();
        EXPECT_EQ(kit.misuse, 0);
    }
    unsetenv("VANTIX_DEVICE");
}

struct KitFailureCase {
    std::string name;
    // Call 0 is the probe, 1 the scan and 2 the device; -1 equals no call number, so all openings
    // succeed.
    int failingOpenDriverCall;  // -1: none
    bool failRegister;
    int32_t result;
    int32_t deviceType;
};

class OpenUsbKitFailure : public testing::TestWithParam<KitFailureCase> {};

TEST_P(OpenUsbKitFailure, LeavesNoHandleAndNoDevice) {
    const KitFailureCase& c = GetParam();
    ScriptedKit kit;
    kit.devices.push_back({6, kVendor, 4});  // a second device: 35 is noted, and 19 must replace it
    kit.allowOpenDriver = [&](int call) { return call != c.failingOpenDriverCall; };
    kit.failRegister = c.failRegister;
    int32_t type = -1;
    EXPECT_EQ(OpenUSB(&type), c.result);
    EXPECT_EQ(type, c.deviceType);
    EXPECT_EQ(kit.openDriverHandles(), 0);
    EXPECT_EQ(kit.registeredDevices(), 0);
    EXPECT_EQ(probeCommand(), VANTIX_ERR_NOT_OPEN);
    EXPECT_EQ(kit.misuse, 0);
}

// The type tells how far OpenUSB got: 0 when it failed before the scan had a result, and 8, the
// first device's product, when only opening or registering that device failed.
INSTANTIATE_TEST_SUITE_P(
    Cases, OpenUsbKitFailure,
    testing::Values(KitFailureCase{"ProbeCannotOpen", 0, false, VANTIX_ERR_KIT_OPEN, 0},
                    KitFailureCase{"ScanCannotOpen", 1, false, VANTIX_ERR_KIT_OPEN, 0},
                    KitFailureCase{"DeviceCannotOpen", 2, false, VANTIX_ERR_DEVICE_OPEN, 8},
                    KitFailureCase{"RegisterFails", -1, true, VANTIX_ERR_DEVICE_OPEN, 8}),
    [](const testing::TestParamInfo<KitFailureCase>& info) { return info.param.name; });

TEST(OpenUsb, KitThatCannotBeOpenedGives17WithoutScanning) {
    ScriptedKit kit;
    kit.failOpenDriver = true;
    int32_t type = -1;
    EXPECT_EQ(OpenUSB(&type), VANTIX_ERR_KIT_OPEN);
    EXPECT_EQ(type, 0);
    EXPECT_EQ(kit.openDriverCalls, 1);
}

TEST(OpenUsb, VersionFailingAtTheScanOpeningGives18AndNoHandle) {
    ScriptedKit kit;
    kit.allowOpenDriver = [&](int call) {
        // The version drops just as the second handle is opened, after the probe has accepted the
        // kit, so the refusal must come from a check made at the scan's own opening.
        if (call == 1) kit.version = 431;
        return true;
    };
    int32_t type = -1;
    EXPECT_EQ(OpenUSB(&type), VANTIX_ERR_KIT_VERSION);
    EXPECT_EQ(kit.openDriverHandles(), 0);
    EXPECT_EQ(kit.registrations.size(), 0u);
}

TEST(OpenUsb, SecondOpenClosesTheFirstDevice) {
    ScriptedKit kit;
    int32_t type = 0;
    ASSERT_EQ(OpenUSB(&type), VANTIX_OK);
    ASSERT_EQ(OpenUSB(&type), VANTIX_OK);
    // One call to unregister, for the first device, and one device left: the second open replaced
    // it and did not add to it.
    EXPECT_EQ(kit.unregisterCalls, 1);
    EXPECT_EQ(kit.registeredDevices(), 1);
    EXPECT_EQ(kit.openDriverHandles(), 1);

    // A second OpenUSB that finds nothing still leaves no device open.
    kit.devices.clear();
    EXPECT_EQ(OpenUSB(&type), VANTIX_ERR_NO_DEVICE);
    EXPECT_EQ(kit.registeredDevices(), 0);
    EXPECT_EQ(kit.openDriverHandles(), 0);
    EXPECT_EQ(kit.misuse, 0);
}

TEST(UsbClose, ClosesOnceAndIgnoresRepeats) {
    ScriptedKit kit;
    USB_Close();  // nothing open: no kit call at all
    EXPECT_EQ(kit.openDriverCalls, 0);
    int32_t type = 0;
    ASSERT_EQ(OpenUSB(&type), VANTIX_OK);
    USB_Close();
    USB_Close();
    // The second USB_Close must not unregister again, so the count stays at 1.
    EXPECT_EQ(kit.unregisterCalls, 1);
    EXPECT_EQ(kit.openDriverHandles(), 0);
    EXPECT_EQ(kit.misuse, 0);
}

// The refusal is checked twice, before any OpenUSB and after a USB_Close, because a closed device
// must leave the library in the same state as one never opened.
TEST(Pipes, RefuseWithoutAnOpenDeviceAndMoveNothing) {
    ScriptedKit kit;
    uint32_t words[2] = {0xAAAAAAAA, 0xBBBBBBBB};
    const uint32_t payload[2] = {1, 2};
    EXPECT_EQ(SendCommand(1, 33, 8, payload, 1), VANTIX_ERR_NOT_OPEN);
    EXPECT_EQ(ReceiveData(1, 48, 8, words, 1), VANTIX_ERR_NOT_OPEN);
    int32_t type = 0;
    ASSERT_EQ(OpenUSB(&type), VANTIX_OK);
    USB_Close();
    EXPECT_EQ(SendCommand(1, 33, 8, payload, 1), VANTIX_ERR_NOT_OPEN);
    EXPECT_EQ(ReceiveData(1, 48, 8, words, 1), VANTIX_ERR_NOT_OPEN);
    EXPECT_TRUE(kit.transfers.empty());
    EXPECT_EQ(words[0], 0xAAAAAAAAu);
    EXPECT_EQ(words[1], 0xBBBBBBBBu);
}

TEST(Pipes, EveryTransferHasItsOwnHandleAndTheNamedTimeout) {
    ScriptedKit kit;
    // Eight bytes match the request below; a shorter reply would count as a failed transfer.
    kit.replyWith(std::vector<uint8_t>(8, 0));
    int32_t type = 0;
    ASSERT_EQ(OpenUSB(&type), VANTIX_OK);
    const int callsAfterOpen = kit.openDriverCalls;
    uint32_t words[2] = {};
    ASSERT_EQ(SendCommand(1, 16, 0, nullptr, -1), VANTIX_OK);
    ASSERT_EQ(ReceiveData(1, 48, 8, words, 1), VANTIX_OK);
    // One handle for SendCommand and two for ReceiveData, which makes a request and a reply
    // transfer.
    EXPECT_EQ(kit.openDriverCalls - callsAfterOpen, 3);
    EXPECT_EQ(kit.openDriverHandles(), 1) << "only the device's own handle stays open";
    ASSERT_EQ(kit.transfers.size(), 3u);
    for (const Transfer& t : kit.transfers) EXPECT_EQ(t.timeoutMs, usb::kTransferTimeoutMs);
    EXPECT_EQ(kit.misuse, 0);
}

// The exports take turns: a USB_Close on another thread waits for the transfer under way instead
// of closing the device beneath it. Whether it waits can only be seen as it not finishing within a
// grace period, so the passing case takes that period once.
TEST(Pipes, CloseFromAnotherThreadWaitsForTheTransferUnderWay) {
    ScriptedKit kit;
    int32_t type = 0;
    ASSERT_EQ(OpenUSB(&type), VANTIX_OK);
    std::mutex mutex;
    std::condition_variable changed;
    bool closed = false;
    bool closedDuringTransfer = true;
    std::thread closer;
    // The writer runs on the test's thread in the middle of the transfer, so the closing thread
    // starts at a moment when the library is surely busy.
    kit.writer = [&](const Transfer&) {
        closer = std::thread([&] {
            USB_Close();
            const std::lock_guard lock(mutex);
            closed = true;
            changed.notify_all();
        });
        std::unique_lock lock(mutex);
        // With a predicate, wait_for returns false when the time runs out with closed still unset,
        // which is the result wanted. It releases the mutex while it waits, so a USB_Close that
        // did not wait could record itself at once.
        closedDuringTransfer = changed.wait_for(lock, std::chrono::milliseconds(200), [&] { return closed; });
        return true;
    };
    EXPECT_EQ(probeCommand(), VANTIX_OK);
    // The join has to come after the command returns. Inside the writer it would deadlock, with
    // the transfer waiting for a close that waits for the transfer.
    closer.join();
    EXPECT_FALSE(closedDuringTransfer);
    EXPECT_EQ(kit.unregisterCalls, 1);
    EXPECT_EQ(kit.openDriverHandles(), 0);
    EXPECT_EQ(kit.misuse, 0);
    // Without this, a probe that did reach the device would start another closing thread that
    // nobody joins, and destroying it would end the program.
    kit.writer = nullptr;
    EXPECT_EQ(probeCommand(), VANTIX_ERR_NOT_OPEN);
}

TEST(Pipes, TransferHandleThatCannotOpenFailsTheTransferOnly) {
    ScriptedKit kit;
    int32_t type = 0;
    ASSERT_EQ(OpenUSB(&type), VANTIX_OK);
    // Calls are numbered from 0, so the count so far is the number of the next opening, the one
    // SendCommand makes.
    const int first = kit.openDriverCalls;
    uint32_t words[2] = {0xAAAAAAAA, 0xAAAAAAAA};

    kit.allowOpenDriver = [&](int call) { return call != first; };
    EXPECT_EQ(SendCommand(1, 16, 0, nullptr, -1), VANTIX_ERR_WRITE);
    // The request's handle fails, so ReceiveData gives up without opening one for the reply and
    // uses a single number.
    kit.allowOpenDriver = [&](int call) { return call != first + 1; };
    EXPECT_EQ(ReceiveData(1, 48, 8, words, 1), VANTIX_ERR_WRITE);
    EXPECT_EQ(words[0], 0xAAAAAAAAu) << "a failed request leaves the array untouched";
    kit.allowOpenDriver = [&](int call) { return call != first + 3; };  // +2 is the request's
    EXPECT_EQ(ReceiveData(1, 48, 8, words, 1), VANTIX_ERR_READ);
    // The request went out this time and the reply failed, so the words are cleared, unlike after
    // the failed request above.
    EXPECT_EQ(words[0], 0u);
    EXPECT_EQ(words[1], 0u);

    EXPECT_TRUE(kit.transfersOn(usb::kReplyPipe).empty());
    EXPECT_EQ(kit.openDriverHandles(), 1);
    // This opening is number first + 4, which the last rule lets through.
    EXPECT_EQ(probeCommand(), VANTIX_OK) << "the device stays open";
    EXPECT_EQ(kit.misuse, 0);
}

}  // namespace
}  // namespace vantix::test
