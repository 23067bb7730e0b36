// SPDX-License-Identifier: MIT
// vantix scan: every attached instrument with its bus position, serial number, whether another
// program holds it, DeviceType, model and HardwareInfo.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "cli/Commands.h"
#include "cli/Device.h"
#include "common/Json.h"
#include "common/protocol/Modes.h"
#include "common/protocol/Status.h"
#include "session/Locate.h"

namespace vantix::cli {
namespace {

constexpr OptionSpec kScanOptions[] = {kVirtualOption, kDeviceOption, kJsonOption, kVerboseOption,
                                       kHelpOption};

// 2 since scan lists every instrument, one object a line, with fields that are null for one
// another program holds.
constexpr int kScanJsonVersion = 2;

struct Found {
    InstrumentInfo info;
    int32_t deviceType = 0;
    std::optional<uint32_t> hardwareInfo;  // not read from an instrument another program holds
};

// VANTIX_DEVICE for the scope of one opening, then back as it was.
class ChosenForNow {
public:
    explicit ChosenForNow(const std::string& position) {
        if (const char* value = std::getenv("VANTIX_DEVICE")) saved_ = value;
        ::setenv("VANTIX_DEVICE", position.c_str(), 1);
    }
    ~ChosenForNow() {
        if (saved_)
            ::setenv("VANTIX_DEVICE", saved_->c_str(), 1);
        else
            ::unsetenv("VANTIX_DEVICE");
    }
    ChosenForNow(const ChosenForNow&) = delete;
    ChosenForNow& operator=(const ChosenForNow&) = delete;

private:
    std::optional<std::string> saved_;
};

// Open the instrument OpenUSB chooses now and read its DeviceType and HardwareInfo; a failure
// ends the command as every other command's opening does.
Found openAndRead(InstrumentInfo info) {
    Device device;
    device.open();
    return Found{std::move(info), device.session.deviceType, device.session.hardwareInfo};
}

std::vector<Found> findInstruments() {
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
    std::vector<Found> found;
    for (const InstrumentInfo& instrument : listed) {
        if (instrument.busy == Busy::Yes) {
            found.push_back(Found{instrument, instrument.productId, std::nullopt});
            continue;
        }
        const ChosenForNow chosen(instrument.position());
        found.push_back(openAndRead(instrument));
    }
    return found;
}

std::string busyText(Busy busy) {
    return busy == Busy::Yes ? "yes, another program holds it" : busy == Busy::No ? "no" : "unknown";
}

void printJson(const Found& f) {
    json::Object line;
    line.field("version", kScanJsonVersion);
    const std::string position = f.info.position();
    if (position.empty())
        line.null("position");
    else
        line.field("position", position);
    if (f.info.serial.empty())
        line.null("serial");
    else
        line.field("serial", f.info.serial);
    if (f.info.busy == Busy::Unknown)
        line.null("busy");
    else
        line.field("busy", f.info.busy == Busy::Yes);
    line.field("device_type", f.deviceType).field("model", modelName(f.deviceType));
    if (f.hardwareInfo) {
        char info[16];
        std::snprintf(info, sizeof info, "0x%08X", *f.hardwareInfo);
        const bool wide = status::boardByte(*f.hardwareInfo) == status::kWideBoard;
        line.field("hardware_info", info).field("board", wide ? "wide" : "narrow");
    } else {
        line.null("hardware_info").null("board");
    }
    const std::string_view mode = modes::startupMode(f.deviceType);
    if (mode.empty())
        line.null("default_mode");
    else
        line.field("default_mode", mode);
    std::printf("%s\n", line.text().c_str());
}

void printText(const Found& f) {
    const std::string position = f.info.position();
    std::printf("Position      %s\nSerial        %s\nBusy          %s\n",
                position.empty() ? "unknown" : position.c_str(),
                f.info.serial.empty() ? "none" : f.info.serial.c_str(), busyText(f.info.busy).c_str());
    std::printf("DeviceType    %d\nModel         %s\n", f.deviceType, modelName(f.deviceType).c_str());
    if (f.hardwareInfo) {
        const bool wide = status::boardByte(*f.hardwareInfo) == status::kWideBoard;
        std::printf("HardwareInfo  0x%08X (%s board)\n", *f.hardwareInfo, wide ? "wide" : "narrow");
    } else {
        std::printf("HardwareInfo  not read\n");
    }
    const std::string_view mode = modes::startupMode(f.deviceType);
    std::printf("Default mode  %s\n", mode.empty() ? "none" : std::string(mode).c_str());
}

}  // namespace

int runScan(std::span<const std::string> args) {
    const ParsedOptions options = parseCommand("scan", kScanOptions, args);
    if (options.has("help")) {
        std::printf(
            "Usage: vantix scan [OPTIONS]\n\nShow every attached instrument (or the one --device names): bus "
            "position,\nserial number, whether another program holds it, DeviceType, model and "
            "HardwareInfo.\n\n"
            "Options:\n%s\n%s",
            optionHelp(kScanOptions).c_str(), kExitStatusHelp);
        return 0;
    }
    applyVirtual(options, session::programFolder());
    applyDevice(options);
    const std::vector<Found> found = findInstruments();
    for (std::size_t i = 0; i < found.size(); ++i) {
        if (options.has("json")) {
            printJson(found[i]);
        } else {
            if (i > 0) std::printf("\n");
            printText(found[i]);
        }
    }
    return 0;
}

}  // namespace vantix::cli
