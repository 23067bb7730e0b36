// SPDX-License-Identifier: MIT
// The library's cost per transfer over the built-in libusb kit on the emulated USB bus, beside
// the same transfers through the virtual instrument's kit plug-in. The program re-executes
// itself under vantix-usbbus (from its own folder), which holds the emulated instrument.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/VantixLibIF.h"
#include "common/protocol/Commands.h"
#include "lib/Kit.h"
#include "virtual/VirtualKit.h"

namespace {

enum class Path { Libusb, Plugin };

// Open the device through one kit; false (and the benchmark skipped) when that cannot be done.
bool openThrough(Path path, benchmark::State& state) {
    USB_Close();
    if (path == Path::Plugin) {
        vantix::virt::configure("type=8");
        vantix::setKitForTesting(vantix::virt::kit());
    } else {
        vantix::setKitForTesting(nullptr);
    }
    int32_t type = 0;
    if (OpenUSB(&type) == VANTIX_OK) return true;
    state.SkipWithError(path == Path::Libusb ? "no instrument on the emulated bus (is vantix-usbbus built?)"
                                             : "the kit plug-in shows no instrument");
    return false;
}

void closeDevice() {
    USB_Close();
    vantix::setKitForTesting(nullptr);
}

// One command frame: one OUT transfer.
void BM_SendCommand(benchmark::State& state, Path path) {
    if (!openThrough(path, state)) return;
    const uint32_t interval[2] = {114, 0};
    for (auto _ : state) {
        if (SendCommand(1, vantix::cmd::kSetSampleInterval, 8, interval, 1) != VANTIX_OK) {
            state.SkipWithError("transfer failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
    closeDevice();
}
BENCHMARK_CAPTURE(BM_SendCommand, libusb_on_emulated_bus, Path::Libusb)->UseRealTime();
BENCHMARK_CAPTURE(BM_SendCommand, kit_plugin, Path::Plugin)->UseRealTime();

// A request and its reply of state.range(0) bytes: one OUT and one IN transfer.
void BM_ReceiveData(benchmark::State& state, Path path) {
    if (!openThrough(path, state)) return;
    std::vector<uint32_t> reply(static_cast<std::size_t>(state.range(0) / 4));
    const int32_t high = static_cast<int32_t>(reply.size()) - 1;
    for (auto _ : state) {
        if (ReceiveData(0, vantix::cmd::kReadHardwareInfo, static_cast<int32_t>(state.range(0)), reply.data(),
                        high) != VANTIX_OK) {
            state.SkipWithError("transfer failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * 2);
    state.SetBytesProcessed(state.iterations() * state.range(0));
    closeDevice();
}
BENCHMARK_CAPTURE(BM_ReceiveData, libusb_on_emulated_bus, Path::Libusb)->Arg(8)->Arg(2048)->UseRealTime();
BENCHMARK_CAPTURE(BM_ReceiveData, kit_plugin, Path::Plugin)->Arg(8)->Arg(2048)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // Under vantix-usbbus the testbed's folder is in UMOCKDEV_DIR; otherwise start it.
    if (!std::getenv("UMOCKDEV_DIR")) {
        const auto self = std::filesystem::read_symlink("/proc/self/exe");
        const std::string runner = (self.parent_path() / "vantix-usbbus").string();
        const std::string me = self.string();
        std::vector<char*> args = {const_cast<char*>(runner.c_str()), const_cast<char*>("-o"),
                                   const_cast<char*>("type=8"), const_cast<char*>("--"),
                                   const_cast<char*>(me.c_str())};
        for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
        args.push_back(nullptr);
        execv(runner.c_str(), args.data());
        // No runner: the libusb cases skip themselves.
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
