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
#include "cli/FindInstruments.h"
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

std::string busyText(Busy busy) {
    return busy == Busy::Yes ? "yes, another program holds it" : busy == Busy::No ? "no" : "unknown";
}

void printJson(const FoundInstrument& f) {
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

void printText(const FoundInstrument& f) {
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
    const std::vector<FoundInstrument> found = findInstruments();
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
