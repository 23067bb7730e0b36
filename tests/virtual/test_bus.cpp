// SPDX-License-Identifier: MIT
// The bus and the kit: devices the options put on the bus, kit handles, and the option list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "common/protocol/UsbLink.h"
#include "tests/virtual/KitHost.h"

namespace vantix::virt {
namespace {

// Checks what an option string puts on the virtual bus and how the kit functions answer for it.
// The bus is shared by the whole process and configure replaces it, so the tests set their own
// options before they scan, open handles or ask for an instrument. scan opens and closes its own
// driver, and its device list has four entries whatever the count, so only the first count entries
// are meaningful. The environment tests also change a process variable and unset it at the end.
struct Scan {
    int32_t count = 0;
    std::vector<VantixKitDevice> devices;
};

Scan scan(uint16_t product = usb::kAnyProduct) {
    void* driver = kit()->openDriver();
    Scan s;
    s.devices.resize(4);
    s.count = kit()->scanDevices(driver, usb::kVendorId, product, s.devices.data(), 4);
    kit()->closeDriver(driver);
    return s;
}

TEST(VirtualBus, DefaultIsOneType8DeviceThatRegistersAndAnswers) {
    ASSERT_TRUE(configure(""));
    const Scan s = scan();
    ASSERT_EQ(s.count, 1);
    EXPECT_EQ(s.devices[0].vendorId, usb::kVendorId);
    EXPECT_EQ(s.devices[0].productId, 8);
    EXPECT_EQ(scan(8).count, 1);
    EXPECT_EQ(scan(7).count, 0);
    void* driver = kit()->openDriver();
    EXPECT_GE(kit()->driverVersion(driver), usb::kMinKitVersion);
    kit()->closeDriver(driver);

    test::KitHost host;
    ASSERT_TRUE(host.registered());
    const auto info = host.readWords(0, 225, 8);
    ASSERT_EQ(info.size(), 2u);
    // Bits 16 to 23 hold 2, the value the literal readout takes as the sign of wide reads for
    // types 6 to 9.
    EXPECT_EQ(info[0], 0x00020000u);
}

TEST(VirtualBus, OptionsShapeTheBus) {
    struct Case {
        const char* options;
        int32_t devices;
        uint16_t product;
    };
    // The product of the empty bus is a filler, since the loop over devices does not run for it.
    for (const Case& c : {Case{"devices=0", 0, 0}, Case{"devices=2,type=6", 2, 6}, Case{"type=12", 1, 12},
                          Case{"type=1", 1, 1}}) {
        SCOPED_TRACE(c.options);
        ASSERT_TRUE(configure(c.options));
        const Scan s = scan();
        ASSERT_EQ(s.count, c.devices);
        for (int i = 0; i < s.count; ++i) EXPECT_EQ(s.devices[i].productId, c.product);
        if (c.devices == 2) {
            EXPECT_NE(s.devices[0].uniqueId, s.devices[1].uniqueId);
        }
        // Instruments are numbered from 0, so the device count is the first index with nothing
        // behind it.
        EXPECT_EQ(instrument(c.devices), nullptr);
    }
}

// Each device has its own place and serial; one another program holds cannot be registered.
TEST(VirtualBus, DevicesTellTheirPlaceSerialAndWhetherTheyAreHeld) {
    ASSERT_TRUE(configure("devices=3,serial=SN-A::,busy=2"));
    const Scan s = scan();
    ASSERT_EQ(s.count, 3);
    struct Expected {
        uint16_t address;
        uint32_t busy;
        const char* serial;
    };
    const Expected expected[] = {
        {2, VANTIX_KIT_FREE, "SN-A"}, {3, VANTIX_KIT_BUSY, ""}, {4, VANTIX_KIT_FREE, ""}};
    void* driver = kit()->openDriver();
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        VantixKitDeviceInfo info{};
        ASSERT_EQ(kit()->describeDevice(driver, s.devices[i].uniqueId, &info), 0);
        EXPECT_EQ(info.bus, 1);
        EXPECT_EQ(info.address, expected[i].address);
        EXPECT_EQ(info.busy, expected[i].busy);
        EXPECT_STREQ(info.serial, expected[i].serial);
        EXPECT_EQ(kit()->registerDevice(driver, s.devices[i].uniqueId, 0, 0, 0) == 0, i == 1);
    }
    // Registered now, the first is held too.
    VantixKitDeviceInfo info{};
    ASSERT_EQ(kit()->describeDevice(driver, s.devices[0].uniqueId, &info), 0);
    EXPECT_EQ(info.busy, static_cast<uint32_t>(VANTIX_KIT_BUSY));
    EXPECT_NE(kit()->describeDevice(driver, 12345, &info), 0);
    kit()->closeDriver(driver);

    ASSERT_TRUE(configure("devices=2"));
    driver = kit()->openDriver();
    ASSERT_EQ(kit()->describeDevice(driver, scan().devices[1].uniqueId, &info), 0);
    EXPECT_STREQ(info.serial, "VIRTUAL-2") << "the serial a device has without serial=";
    kit()->closeDriver(driver);

    const std::string longest(126, 'S');
    ASSERT_TRUE(configure("serial=" + longest));
    driver = kit()->openDriver();
    ASSERT_EQ(kit()->describeDevice(driver, scan().devices[0].uniqueId, &info), 0);
    EXPECT_EQ(info.serial, longest);
    kit()->closeDriver(driver);
}

TEST(VirtualBus, KitFailuresOnRequest) {
    ASSERT_TRUE(configure("kitversion=431"));
    void* driver = kit()->openDriver();
    EXPECT_EQ(kit()->driverVersion(driver), 431u);
    kit()->closeDriver(driver);

    ASSERT_TRUE(configure("register=fail"));
    // The temporary host lives until the end of the statement and then closes its driver, so no
    // handle is left behind.
    EXPECT_FALSE(test::KitHost().registered());

    ASSERT_TRUE(configure("driver=fail"));
    EXPECT_EQ(kit()->openDriver(), nullptr);
}

TEST(VirtualBus, HandlesAreRealObjectsAndBalance) {
    ASSERT_TRUE(configure(""));
    // Comparing against a starting count keeps the test independent of handles opened elsewhere in
    // the process.
    const HandleCounts before = openHandles();
    {
        test::KitHost host;
        ASSERT_TRUE(host.registered());
        EXPECT_EQ(openHandles().drivers, before.drivers + 1);
        EXPECT_EQ(openHandles().devices, before.devices + 1);
    }
    EXPECT_EQ(openHandles().drivers, before.drivers);
    EXPECT_EQ(openHandles().devices, before.devices);

    // Closed or foreign handles are refused rather than trusted.
    void* driver = kit()->openDriver();
    kit()->closeDriver(driver);
    VantixKitDevice d{};
    EXPECT_LT(kit()->scanDevices(driver, usb::kVendorId, 0, &d, 1), 0);
    int foreign = 0;
    EXPECT_EQ(kit()->registerDevice(&foreign, 0, 0, 0, 0), 0u);
    uint8_t frame[2] = {0xE1, 0x00};
    // A live driver makes sure the refusal comes from the unregistered device number and not from
    // the driver handle.
    void* live = kit()->openDriver();
    uint32_t moved = 0;
    EXPECT_NE(kit()->transfer(live, 12345, usb::kCommandPipe, frame, 2, 0, &moved), 0);
    kit()->closeDriver(live);
}

// Durations up to an hour are taken; longer ones used to overflow the device's clock arithmetic.
TEST(VirtualBus, DurationsUpToAnHourAreTaken) {
    // 3600s and 3600000ms are the same hour, so the limit itself is accepted in either unit.
    EXPECT_TRUE(configure("arm=3600s,stop=3600000ms,clock=step:3600s"));
    EXPECT_TRUE(configure("arm=0ns,stop=0ns"));
    // The units every part reads: any case, spaces, µs.
    EXPECT_TRUE(configure("arm=3 ms,stop=2.5US,clock=step:1µs"));
}

TEST(VirtualBus, DeviceOptionsReachTheDevice) {
    ASSERT_TRUE(configure(" type=6 , hwinfo=0x00010000, clock=step:50ms, board=wide "));
    Instrument* d = instrument();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->productId(), 6);
    // board=wide decides the final value here: hwinfo asked for 0x00010000, but the device reports
    // 0x00020000.
    EXPECT_EQ(d->hardwareInfo(), 0x00020000u);
    EXPECT_EQ(d->clock().mode(), ClockMode::Step);
    ASSERT_TRUE(configure("board=narrow,clock=manual"));
    // The second option list names neither type nor hwinfo, and nothing of the first value
    // remains.
    EXPECT_EQ(instrument()->hardwareInfo(), 0u);
    EXPECT_EQ(instrument()->clock().now(), Nanos{0});
}

TEST(VirtualBus, BadOptionListEmptiesTheBusWithOneMessage) {
    // A serial no string descriptor can carry exactly: longer than its 126 units, or not ASCII.
    const std::string longSerial = "serial=" + std::string(127, 'S');
    for (const char* bad : {longSerial.c_str(),
                            "serial=A:\xC3\x84",
                            "colour=red",
                            "type=",
                            "type=70000",
                            "devices=x",
                            "clock=step:",
                            "clock=step:5",
                            "clock=fast",
                            "noconfdone=1",
                            "badprops=odd",
                            "board=huge",
                            "fail=-1",
                            "arm=3 parsecs",
                            "trace=/nonexistent-dir/v.pcap",
                            "arm=3601s",
                            "stop=9223372036s",
                            "clock=step:3600000001us",
                            "busy=0",
                            "busy=9",
                            "busy=1:x"}) {
        SCOPED_TRACE(bad);
        std::string error;
        EXPECT_FALSE(configure(bad, &error));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(instrument(), nullptr);
        EXPECT_EQ(scan().count, 0);
    }

    setenv("VANTIX_VIRTUAL", "type=8,bogus", 1);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(configureFromEnvironment());
    EXPECT_EQ(scan().count, 0);
    EXPECT_EQ(scan().count, 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("bogus"), std::string::npos);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);

    setenv("VANTIX_VIRTUAL", "type=9", 1);
    EXPECT_TRUE(configureFromEnvironment());
    EXPECT_EQ(instrument()->productId(), 9);
    unsetenv("VANTIX_VIRTUAL");
}

// A fresh process (the death test re-runs the binary) sees the environment at its first use.
TEST(VirtualBusDeathTest, FirstUseReadsTheEnvironment) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    setenv("VANTIX_VIRTUAL", "type=3", 1);
    // The child process makes no configure call before instrument(), so that call is the first
    // use. The exit code carries the result back to the parent, and the last argument is a pattern
    // for the child's stderr, where the empty one accepts whatever is printed.
    EXPECT_EXIT(std::exit(instrument() && instrument()->productId() == 3 ? 0 : 1), testing::ExitedWithCode(0),
                "");
    setenv("VANTIX_VIRTUAL", "type=3,bogus=1", 1);
    EXPECT_EXIT(std::exit(scan().count == 0 && instrument() == nullptr ? 0 : 1), testing::ExitedWithCode(0),
                "bogus");
    unsetenv("VANTIX_VIRTUAL");
}

TEST(VirtualBus, DurationsTakeAUnit) {
    EXPECT_EQ(parseDuration("50ms"), Nanos{50000000});
    EXPECT_EQ(parseDuration("2s"), Nanos{2000000000});
    EXPECT_EQ(parseDuration("7us"), Nanos{7000});
    EXPECT_EQ(parseDuration("500ns"), Nanos{500});
    // A number without a unit and a unit without a number both give no value.
    EXPECT_FALSE(parseDuration("50"));
    EXPECT_FALSE(parseDuration("ms"));
}

}  // namespace
}  // namespace vantix::virt
