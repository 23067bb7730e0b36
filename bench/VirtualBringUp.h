// Bring-up of a virtual type-8 instrument for the benchmarks that measure whole transfers.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "Kit.h"
#include "Splash.h"
#include "VantixLibIF.h"
#include "VirtualKit.h"
#include "protocol/Commands.h"

namespace vantix::bench {

// Shows nothing: the benchmarks measure transfers and conversion, not drawing.
struct SilentProgress final : Progress {
    void show(std::string_view, std::string_view) override {}
    void setProgress(int) override {}
    void close() override {}
};

// Bring mode up on a virtual type-8 device with the wide or narrow board, as the application
// does; the circuit files are looked for beside the benchmark program.
inline bool bringUp(const char* mode, bool wide, ModuleProperties& props, int32_t* table, int32_t* counts,
                    uint32_t& hw) {
    USB_Close();
    if (!virt::configure(std::string("type=8,clock=manual,arm=1ms,stop=1ms,board=") +
                         (wide ? "wide" : "narrow"))) {
        return false;
    }
    setKitForTesting(virt::kit());
    int32_t type = 0;
    if (OpenUSB(&type) != VANTIX_OK) return false;
    uint32_t info[2] = {};
    ReceiveData(cmd::kConfigModule, cmd::kReadHardwareInfo, sizeof info, info, 1);
    hw = info[0];
    const std::string folder = std::filesystem::read_symlink("/proc/self/exe").parent_path().string() + "/";
    if (DownLoad(type, hw, mode, folder.c_str()) != VANTIX_OK) return false;
    SendCommand(cmd::kConfigModule, cmd::kStartCircuit, 0, nullptr, -1);
    return CheckProperty(type, &props, table, counts) == VANTIX_OK;
}

}  // namespace vantix::bench
