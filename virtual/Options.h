// SPDX-License-Identifier: MIT
// The option list of the virtual instrument (VANTIX_VIRTUAL), e.g. "type=8,clock=step:50ms".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "virtual/Faults.h"
#include "virtual/InputSources.h"
#include "virtual/Time.h"

namespace vantix::virt {

// What one emulated device is and how it behaves.
struct DeviceOptions {
    uint16_t productId = 8;              // the DeviceType; values outside 1..9 are allowed
    uint32_t hardwareInfo = 0x00020000;  // board word of command 225; byte 2 = 2 is the wide board
    ClockMode clock = ClockMode::Real;
    Nanos clockStep{0};                                // per status read, for ClockMode::Step
    Nanos armDelay = std::chrono::milliseconds(300);   // from a start until sampling begins
    Nanos stopDelay = std::chrono::milliseconds(250);  // from a stop until it has completed
    uint32_t seed = 1;                                 // alignment of successive captures
    std::vector<SignalSpec> serialSignals;             // serial signals on analyzer inputs
    Faults faults;
};

// The bus and the kit around the devices.
struct BusOptions {
    int devices = 1;
    uint32_t kitVersion = 1200;
    bool driverFails = false;    // the kit's driver cannot be opened
    bool registerFails = false;  // registering a device fails
    // By place on the bus: each device's serial number (a device without an entry gets
    // "VIRTUAL-<n>", n counting from 1; an empty entry has none), and the devices, counted from 1,
    // that another program holds.
    std::vector<std::string> serials;
    std::vector<int> busy;
    std::string tracePath;  // pcap file of every transfer; empty = no trace
    // The emulated USB bus only: schedule transfers on the high-speed microframe clock, with this
    // device turnaround from a request to its reply.
    bool usbTiming = false;
    Nanos turnaround = std::chrono::microseconds(20);
    DeviceOptions device;
};

// The place of device index (from 0) on the bus: bus 1, addresses from 2 (1 is the root hub).
inline constexpr uint16_t kVirtualBus = 1;
inline constexpr uint16_t kFirstAddress = 2;

// Device index's serial number; empty for none.
std::string serialOf(const BusOptions& options, std::size_t index);
// Whether another program holds device index.
bool heldElsewhere(const BusOptions& options, std::size_t index);

// Parse an option list; nullopt and a message naming the bad item when it is not valid.
std::optional<BusOptions> parseOptions(std::string_view list, std::string* error);

// The longest duration an option takes: an hour is far beyond any delay or clock step a test
// needs, and keeps every sum of device times (start + delay, steps over a long run) inside Nanos.
inline constexpr Nanos kMaxOptionDuration = std::chrono::hours(1);

// Parse a duration such as "50ms", "2 s", "100µs" or "500ns" (units::parseTimeNs).
std::optional<Nanos> parseDuration(std::string_view text);

// Parse a whole option value as a decimal number, or hexadecimal after 0x.
std::optional<uint64_t> parseNumber(std::string_view text);

}  // namespace vantix::virt
