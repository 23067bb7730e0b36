// SPDX-License-Identifier: MIT
#include "lib/Instruments.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <optional>

#include "common/VantixLibIF.h"
#include "common/protocol/UsbLink.h"
#include "lib/Kit.h"

namespace vantix {
namespace {

// A decimal number that is the whole text; nullopt otherwise.
std::optional<unsigned> wholeNumber(std::string_view text) {
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

Busy busyOf(uint32_t value) {
    if (value == VANTIX_KIT_FREE) return Busy::No;
    if (value == VANTIX_KIT_BUSY) return Busy::Yes;
    return Busy::Unknown;
}

}  // namespace

std::string InstrumentInfo::position() const {
    if (bus == 0 || address == 0) return "";
    return std::to_string(bus) + "." + std::to_string(address);
}

std::vector<InstrumentInfo> describeInstruments(const VantixKit& kit, void* driver) {
    // Room for the usual few; asked again when the kit has more.
    std::vector<VantixKitDevice> found(16);
    int32_t count = kit.scanDevices(driver, usb::kVendorId, usb::kAnyProduct, found.data(),
                                    static_cast<int32_t>(found.size()));
    if (count > static_cast<int32_t>(found.size())) {
        found.resize(static_cast<std::size_t>(count));
        count = kit.scanDevices(driver, usb::kVendorId, usb::kAnyProduct, found.data(), count);
    }
    std::vector<InstrumentInfo> instruments;
    for (int32_t i = 0; i < std::min(count, static_cast<int32_t>(found.size())); ++i) {
        const VantixKitDevice& device = found[static_cast<std::size_t>(i)];
        InstrumentInfo info;
        info.uniqueId = device.uniqueId;
        info.productId = device.productId;
        VantixKitDeviceInfo described{};
        if (kit.describeDevice && kit.describeDevice(driver, device.uniqueId, &described) == 0) {
            info.bus = described.bus;
            info.address = described.address;
            info.busy = busyOf(described.busy);
            described.serial[sizeof described.serial - 1] = '\0';  // a kit that overfills it is cut short
            info.serial = described.serial;
        }
        instruments.push_back(std::move(info));
    }
    return instruments;
}

bool names(std::string_view wanted, const InstrumentInfo& instrument) {
    if (wanted.empty()) return false;
    if (!instrument.serial.empty() && wanted == instrument.serial) return true;
    const auto dot = wanted.find('.');
    if (dot == std::string_view::npos || instrument.bus == 0 || instrument.address == 0) return false;
    const auto bus = wholeNumber(wanted.substr(0, dot));
    const auto address = wholeNumber(wanted.substr(dot + 1));
    return bus == instrument.bus && address == instrument.address;
}

std::string_view chosenDevice() {
    const char* value = std::getenv("VANTIX_DEVICE");
    return value ? std::string_view(value) : std::string_view();
}

Listing listInstruments() {
    const VantixKit* kit = activeKit();
    if (!kit) return {VANTIX_ERR_KIT_OPEN, {}};
    void* driver = kit->openDriver();
    if (!driver) return {VANTIX_ERR_KIT_OPEN, {}};
    Listing listing;
    if (kit->driverVersion(driver) < usb::kMinKitVersion)
        listing.result = VANTIX_ERR_KIT_VERSION;
    else
        listing.instruments = describeInstruments(*kit, driver);
    kit->closeDriver(driver);
    return listing;
}

}  // namespace vantix
