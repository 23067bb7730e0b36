// SPDX-License-Identifier: MIT
// The instruments a kit sees, each with its bus position, serial number and whether another
// program holds it, and the choice of one by VANTIX_DEVICE: its position (BUS.ADDR) or serial.
// Part of the kit layer, so OpenUSB and a front end's listing agree on what is attached.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/VantixKit.h"

namespace vantix {

enum class Busy { No, Yes, Unknown };

struct InstrumentInfo {
    uint32_t uniqueId = 0;
    uint16_t productId = 0;
    uint16_t bus = 0;  // 0: the kit cannot tell
    uint16_t address = 0;
    std::string serial;  // empty: none, or it could not be read
    Busy busy = Busy::Unknown;

    // "1.4"; empty when the kit cannot tell.
    std::string position() const;
};

// The instruments the kit lists on an open driver handle, in the kit's order, described as far
// as it can tell (a kit without describeDevice tells nothing). Empty when its scan fails.
std::vector<InstrumentInfo> describeInstruments(const VantixKit& kit, void* driver);

// Whether wanted names the instrument: its position, leading zeros allowed ("001.004"), or its
// serial number exactly.
bool names(std::string_view wanted, const InstrumentInfo& instrument);

// VANTIX_DEVICE; empty when unset: then OpenUSB takes the first instrument, as it always has.
std::string_view chosenDevice();

struct Listing {
    int32_t result = 0;  // 0, or OpenUSB's result for a kit that cannot be used (17, 18)
    std::vector<InstrumentInfo> instruments;
};

// Every instrument the active kit (VANTIX_KIT, or the built-in one) sees, on a driver handle of
// its own; for front ends that list them (vantix scan) or name them in a message.
Listing listInstruments();

}  // namespace vantix
