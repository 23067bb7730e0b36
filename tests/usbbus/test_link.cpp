// SPDX-License-Identifier: MIT
// OpenUSB over libusb on the emulated bus, and the frames the device receives byte for byte.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include "common/protocol/Commands.h"
#include "common/protocol/UsbLink.h"
#include "lib/Instruments.h"
#include "tests/usbbus/BusFixture.h"

namespace vantix::test {
namespace {

using usbbus::WireTransfer;

// Runs each case on a bus of its own: plugs the devices, opens through the library, then sends one
// command and counts what arrived on the wire, so the return code is checked against what the bus
// really saw.
TEST_F(UsbBusTest, OpenUsbReportsTheBusAsTheLinkSees) {
    struct Case {
        const char* name;
        int devices;
        const char* options;
        bool claimFails;
        int32_t code;
        int32_t type;
    };
    // With two devices of type 12 the several-devices warning wins over the unknown-type one. A
    // device whose interface cannot be claimed still has its type reported, next to the error
    // code.
    const Case cases[] = {
        {"empty bus", 0, "", false, VANTIX_ERR_NO_DEVICE, 0},
        {"one device", 1, "type=8", false, VANTIX_OK, 8},
        {"two devices", 2, "type=3", false, VANTIX_WARN_SEVERAL, 3},
        {"two devices of an unknown type", 2, "type=12", false, VANTIX_WARN_SEVERAL, 12},
        {"product id 10", 1, "type=10", false, VANTIX_WARN_UNKNOWN_TYPE, 10},
        {"product id 0", 1, "type=0", false, VANTIX_WARN_UNKNOWN_TYPE, 0},
        {"interface held elsewhere", 1, "type=8", true, VANTIX_ERR_DEVICE_OPEN, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The library lets go of its device before the bus under it is destroyed.
        USB_Close();
        bus_.reset();  // one testbed at a time: it owns the process's redirection
        bus_ = std::make_unique<usbbus::EmulatedBus>();
        for (int i = 0; i < c.devices; ++i) plug(c.options, c.claimFails);
        // No case expects -1, so a type that OpenUSB leaves unwritten shows, even on the empty
        // bus, where it must become 0.
        int32_t type = -1;
        EXPECT_EQ(OpenUSB(&type), c.code);
        EXPECT_EQ(type, c.type);
        // 34 and 35 leave the device open; 19 and 33 leave none.
        const bool open =
            c.code == VANTIX_OK || c.code == VANTIX_WARN_SEVERAL || c.code == VANTIX_WARN_UNKNOWN_TYPE;
        // A request without payload is a single OUT transfer and its reply is never read, so an
        // open device logs exactly one transfer.
        EXPECT_EQ(SendCommand(0, cmd::kReadHardwareInfo, 0, nullptr, -1),
                  open ? VANTIX_OK : VANTIX_ERR_NOT_OPEN);
        std::size_t reached = 0;
        for (std::size_t i = 0; i < bus_->size(); ++i) reached += bus_->device(i).wire().size();
        EXPECT_EQ(reached, open ? 1u : 0u) << "one device is open, and only that one is driven";
    }
}

// Three instruments at 1.2, 1.3 and 1.4, the middle one held by another program: libusb reads
// their places and serial numbers, and VANTIX_DEVICE opens the one it names, and only that one.
TEST_F(UsbBusTest, VantixDeviceChoosesByPositionOrSerial) {
    auto withSerial = [](const std::string& options, const std::string& serial, bool claimFails = false) {
        usbbus::DeviceSetup setup = setupFrom(options, claimFails);
        setup.serial = serial;
        return setup;
    };
    bus_->plug(withSerial("type=8", "AB12"));
    bus_->plug(withSerial("type=8", "", true));
    bus_->plug(withSerial("type=6", "CD34"));

    auto listed = listInstruments();
    ASSERT_EQ(listed.result, VANTIX_OK);
    ASSERT_EQ(listed.instruments.size(), 3u);
    std::sort(listed.instruments.begin(), listed.instruments.end(),
              [](const InstrumentInfo& a, const InstrumentInfo& b) { return a.address < b.address; });
    const std::array<std::tuple<std::string, std::string, Busy>, 3> expected = {
        {{"1.2", "AB12", Busy::No}, {"1.3", "", Busy::Yes}, {"1.4", "CD34", Busy::No}}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(listed.instruments[i].position(), std::get<0>(expected[i]));
        EXPECT_EQ(listed.instruments[i].serial, std::get<1>(expected[i]));
        EXPECT_EQ(listed.instruments[i].busy, std::get<2>(expected[i]));
    }

    struct Case {
        const char* wanted;
        int32_t code;
        int32_t type;
        int device;  // the one driven; -1: none
    };
    for (const Case& c :
         {Case{"1.4", VANTIX_OK, 6, 2}, Case{"CD34", VANTIX_OK, 6, 2}, Case{"AB12", VANTIX_OK, 8, 0},
          Case{"001.002", VANTIX_OK, 8, 0}, Case{"1.3", VANTIX_ERR_DEVICE_OPEN, 8, -1},
          Case{"1.9", VANTIX_ERR_NO_DEVICE, 0, -1}}) {
        SCOPED_TRACE(c.wanted);
        setenv("VANTIX_DEVICE", c.wanted, 1);
        for (std::size_t i = 0; i < bus_->size(); ++i) bus_->device(i).clearWire();
        int32_t type = -1;
        EXPECT_EQ(OpenUSB(&type), c.code);
        EXPECT_EQ(type, c.type);
        SendCommand(0, cmd::kReadHardwareInfo, 0, nullptr, -1);
        for (std::size_t i = 0; i < bus_->size(); ++i)
            EXPECT_EQ(bus_->device(i).wire().size(), static_cast<int>(i) == c.device ? 1u : 0u) << i;
        USB_Close();
    }
    unsetenv("VANTIX_DEVICE");
}

// A serial is listed exactly as the device sends it or not at all: text that does not survive
// the reading (not ASCII, a U+0000 inside) must not read as another serial and be chosen by it.
TEST_F(UsbBusTest, SerialIsReadExactlyOrNotAtAll) {
    const std::string longest(126, 'S');  // the most a one-byte descriptor length holds
    struct Case {
        std::string sent;    // one UTF-16 unit per byte
        std::string listed;  // the serial the kit reports
        const char* wanted;  // a VANTIX_DEVICE that names no device on this bus
    };
    const Case cases[] = {
        {longest, longest, "SSS"},
        {"\xC4-1", "", "?-1"},
        {std::string("AB\0CD", 5), "", "AB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.sent));
        USB_Close();
        bus_.reset();
        bus_ = std::make_unique<usbbus::EmulatedBus>();
        usbbus::DeviceSetup setup = setupFrom("type=8");
        setup.serial = c.sent;
        bus_->plug(setup);
        const auto listed = listInstruments();
        ASSERT_EQ(listed.instruments.size(), 1u);
        EXPECT_EQ(listed.instruments[0].serial, c.listed);
        setenv("VANTIX_DEVICE", c.wanted, 1);
        EXPECT_EQ(OpenUSB(nullptr), VANTIX_ERR_NO_DEVICE);
        unsetenv("VANTIX_DEVICE");
    }
}

// Puts the command word, low byte first, ahead of the payload: module 15 with kStartCapture gives
// 0xF010, sent as 0x10, 0xF0.
std::vector<uint8_t> frame(int module, int code, std::vector<uint8_t> payload = {}) {
    const uint16_t word = cmd::commandWord(module, code);
    payload.insert(payload.begin(), {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8)});
    return payload;
}

void expectWire(const std::vector<WireTransfer>& seen, const std::vector<WireTransfer>& want) {
    // Stops this helper on a length mismatch, before the loop could index past the end of seen;
    // the calling test carries on.
    ASSERT_EQ(seen.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].endpoint, want[i].endpoint);
        EXPECT_EQ(seen[i].bytes, want[i].bytes);
        EXPECT_EQ(seen[i].ok, want[i].ok);
    }
}

TEST_F(UsbBusTest, FramesArriveByteForByteOnTheirEndpoints) {
    usbbus::UsbfsDevice& device = open("type=8,hwinfo=0x12345678");
    const uint32_t interval[2] = {114, 0};
    std::array<uint32_t, 8> block{};
    // The four bytes of each word differ, as do the words (0x01020304, 0x02040608, ...), so
    // swapped bytes or words show up.
    for (uint32_t i = 0; i < block.size(); ++i) block[i] = 0x01020304u * (i + 1);
    ASSERT_EQ(SendCommand(3, cmd::kSetSampleInterval, 8, interval, 1), VANTIX_OK);
    ASSERT_EQ(SendCommand(5, cmd::kWritePatternBlock, 32, block.data(), 7), VANTIX_OK);
    ASSERT_EQ(SendCommand(15, cmd::kStartCapture, 0, nullptr, -1), VANTIX_OK);
    // The third word is a guard: the last argument below admits index 2, yet only 8 bytes are
    // asked for.
    uint32_t reply[3] = {0xAAAAAAAA, 0xAAAAAAAA, 0xAAAAAAAA};
    ASSERT_EQ(ReceiveData(0, cmd::kReadHardwareInfo, 8, reply, 2), VANTIX_OK);
    EXPECT_EQ(reply[0], 0x12345678u);
    EXPECT_EQ(reply[1], 0u);
    EXPECT_EQ(reply[2], 0xAAAAAAAAu) << "nothing beyond the byte count is written";

    // Shifting spells out the low-byte-first wire order whatever the host's own order is.
    std::vector<uint8_t> blockBytes;
    for (uint32_t w : block)
        for (int b = 0; b < 4; ++b) blockBytes.push_back(static_cast<uint8_t>(w >> (8 * b)));
    // Four calls make five transfers, as the read is a request plus a reply. The capture frame is
    // written as literal bytes, which checks the word layout without relying on commandWord.
    expectWire(device.wire(),
               {
                   {usb::kCommandPipe, frame(3, cmd::kSetSampleInterval, {114, 0, 0, 0, 0, 0, 0, 0}), true},
                   {usb::kBulkPipe, frame(5, cmd::kWritePatternBlock, blockBytes), true},
                   {usb::kCommandPipe, {0x10, 0xF0}, true},
                   {usb::kCommandPipe, frame(0, cmd::kReadHardwareInfo), true},
                   {usb::kReplyPipe, {0x78, 0x56, 0x34, 0x12, 0, 0, 0, 0}, true},
               });
}

// libusb accepts a short reply as a completed transfer; the library must not.
TEST_F(UsbBusTest, ShortReplyIsAFailedRead) {
    open("type=8,hwinfo=0x0000BEEF,short=1");
    uint32_t reply[2] = {0xFFFFFFFF, 0xFFFFFFFF};
    EXPECT_EQ(ReceiveData(0, cmd::kReadHardwareInfo, 8, reply, 1), VANTIX_ERR_READ);
    // The same open device is read again without reopening, so a short reply must not leave the
    // link unusable.
    EXPECT_EQ(ReceiveData(0, cmd::kReadHardwareInfo, 8, reply, 1), VANTIX_OK) << "only that one reply";
    EXPECT_EQ(reply[0], 0x0000BEEFu);
}

}  // namespace
}  // namespace vantix::test
