// SPDX-License-Identifier: MIT
#include "cli/FindInstruments.h"

#include <cstdlib>

#include "cli/Device.h"

namespace vantix::cli {

ChosenForNow::ChosenForNow(const std::string& device) {
    if (const char* value = std::getenv("VANTIX_DEVICE")) saved_ = value;
    ::setenv("VANTIX_DEVICE", device.c_str(), 1);
}

ChosenForNow::~ChosenForNow() {
    if (saved_)
        ::setenv("VANTIX_DEVICE", saved_->c_str(), 1);
    else
        ::unsetenv("VANTIX_DEVICE");
}

namespace {

// Open the instrument OpenUSB chooses now and read its DeviceType and HardwareInfo; a failure
// ends the command as every other command's opening does.
FoundInstrument openAndRead(InstrumentInfo info) {
    Device device;
    device.open();
    return FoundInstrument{std::move(info), device.session.deviceType, device.session.hardwareInfo};
}

}  // namespace

std::vector<FoundInstrument> findInstruments() {
    const Listing listing = listInstruments();
    const std::string_view wanted = chosenDevice();
    std::vector<InstrumentInfo> listed;
    bool placed = true;
    for (const InstrumentInfo& instrument : listing.instruments) {
        if (!wanted.empty() && !names(wanted, instrument)) continue;
        listed.push_back(instrument);
        placed = placed && !instrument.position().empty();
    }
    // Nothing to go through one by one (no instrument, a kit that cannot be used or cannot tell
    // where its devices sit): OpenUSB opens what it opens, or says why not, as it always has.
    if (listing.result != VANTIX_OK || listed.empty() || !placed)
        return {openAndRead(listed.empty() ? InstrumentInfo{} : listed.front())};
    std::vector<FoundInstrument> found;
    for (const InstrumentInfo& instrument : listed) {
        if (instrument.busy == Busy::Yes) {
            found.push_back(FoundInstrument{instrument, instrument.productId, std::nullopt});
            continue;
        }
        const ChosenForNow chosen(instrument.position());
        found.push_back(openAndRead(instrument));
    }
    return found;
}

}  // namespace vantix::cli
