// SPDX-License-Identifier: MIT
// vantix scan: the attached instrument's DeviceType, model and HardwareInfo.
#include <cstdio>

#include "cli/Commands.h"
#include "cli/Device.h"
#include "common/Json.h"
#include "common/protocol/Modes.h"
#include "common/protocol/Status.h"
#include "session/Locate.h"

namespace vantix::cli {
namespace {

constexpr OptionSpec kScanOptions[] = {kVirtualOption, kJsonOption, kVerboseOption, kHelpOption};

}  // namespace

int runScan(std::span<const std::string> args) {
    const ParsedOptions options = parseCommand("scan", kScanOptions, args);
    if (options.has("help")) {
        std::printf(
            "Usage: vantix scan [OPTIONS]\n\nShow the attached instrument: DeviceType, model and "
            "HardwareInfo.\n\nOptions:\n%s\n%s",
            optionHelp(kScanOptions).c_str(), kExitStatusHelp);
        return 0;
    }
    applyVirtual(options, session::programFolder());
    Device device;
    device.open();
    const session::Session& s = device.session;
    const bool wide = status::boardByte(s.hardwareInfo) == status::kWideBoard;
    const std::string_view mode = modes::startupMode(s.deviceType);
    if (options.has("json")) {
        char info[16];
        std::snprintf(info, sizeof info, "0x%08X", s.hardwareInfo);
        json::Object line;
        line.field("version", kJsonVersion)
            .field("device_type", s.deviceType)
            .field("model", modelName(s.deviceType))
            .field("hardware_info", info)
            .field("board", wide ? "wide" : "narrow");
        if (mode.empty())
            line.null("default_mode");
        else
            line.field("default_mode", mode);
        std::printf("%s\n", line.text().c_str());
        return 0;
    }
    std::printf("DeviceType    %d\nModel         %s\nHardwareInfo  0x%08X (%s board)\nDefault mode  %s\n",
                s.deviceType, modelName(s.deviceType).c_str(), s.hardwareInfo, wide ? "wide" : "narrow",
                mode.empty() ? "none" : std::string(mode).c_str());
    return 0;
}

}  // namespace vantix::cli
