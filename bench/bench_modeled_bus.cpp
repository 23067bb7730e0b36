// SPDX-License-Identifier: MIT
// What a user with hardware waits for: the exports on the emulated bus with its high-speed timing
// model, in modeled bus time (deterministic, so one iteration each). Start-up per model and board,
// one transfer at a time against the queued download; a 256K readout in both forms; an upload in
// each form. The counter modeled_ms is the result; wall time is the emulation's own cost.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench/VirtualBringUp.h"
#include "common/VantixLibIF.h"
#include "common/protocol/Commands.h"
#include "common/protocol/Modes.h"
#include "lib/Kit.h"
#include "lib/Splash.h"
#include "virtual/usbbus/EmulatedBus.h"
#include "virtual/usbbus/Preload.h"

namespace {

using namespace std::chrono_literals;
using vantix::usbbus::EmulatedBus;
using vantix::usbbus::Nanos;

constexpr Nanos kTurnaround = 20us;

// The application's sample array.
CaptureBuffer& captureBuffer() {
    static CaptureBuffer buffer;
    return buffer;
}

// A timed bus with one device, opened through the libusb kit with or without its queue.
class TimedDevice {
public:
    TimedDevice(const std::string& options, bool queued) {
        std::string error;
        const auto parsed = vantix::virt::parseOptions(options + ",clock=manual,arm=1ms,stop=1ms", &error);
        bus_ = std::make_unique<EmulatedBus>(std::make_unique<vantix::usbbus::UsbTiming>(kTurnaround));
        bus_->plug({parsed->device, false, false, ""});
        plain_ = *vantix::libusbKit();
        plain_.submitTransfer = nullptr;
        plain_.reapTransfer = nullptr;
        vantix::setKitForTesting(queued ? vantix::libusbKit() : &plain_);
        vantix::setSplashForTesting(&silent_);
        opened_ = OpenUSB(&type_) == VANTIX_OK;
    }
    ~TimedDevice() {
        USB_Close();
        vantix::setKitForTesting(nullptr);
        vantix::setSplashForTesting(nullptr);
    }
    bool opened() const { return opened_; }
    int32_t type() const { return type_; }
    Nanos now() const { return bus_->modeledTime(); }

    // Hardware word, download, start, property query: what the application does before it sets
    // its modules up.
    bool startUp(const char* mode) {
        uint32_t info[2] = {};
        ReceiveData(vantix::cmd::kConfigModule, vantix::cmd::kReadHardwareInfo, 8, info, 1);
        hw = info[0];
        if (DownLoad(type_, hw, mode, VANTIX_CIRCUIT_FOLDER) != VANTIX_OK) return false;
        SendCommand(vantix::cmd::kConfigModule, vantix::cmd::kStartCircuit, 0, nullptr, -1);
        return CheckProperty(type_, &props, table.data(), counts.data()) == VANTIX_OK;
    }

    uint32_t hw = 0;
    ModuleProperties props{};
    std::array<int32_t, 24> table{};
    std::array<int32_t, 2> counts{};

private:
    std::unique_ptr<EmulatedBus> bus_;
    VantixKit plain_{};
    vantix::bench::SilentProgress silent_;
    int32_t type_ = 0;
    bool opened_ = false;
};

void report(benchmark::State& state, Nanos modeled) {
    state.counters["modeled_ms"] = std::chrono::duration<double, std::milli>(modeled).count();
}

void BM_StartUp(benchmark::State& state, int32_t type, const char* board, bool queued) {
    const std::string mode(vantix::modes::startupMode(type));
    for (auto _ : state) {
        TimedDevice device("type=" + std::to_string(type) + ",board=" + board, queued);
        const Nanos before = device.now();
        if (!device.opened() || !device.startUp(mode.c_str())) {
            state.SkipWithError("start-up failed");
            return;
        }
        report(state, device.now() - before);
    }
}

void BM_Readout256K(benchmark::State& state, const char* board) {
    const char* mode = "200MHz 8ch 256Kbit";
    for (auto _ : state) {
        TimedDevice device(std::string("type=8,board=") + board, true);
        if (!device.opened() || !device.startUp(mode)) {
            state.SkipWithError("start-up failed");
            return;
        }
        const Nanos before = device.now();
        if (ReadLogiData(0, device.type(), device.hw, 0, mode, &device.props, device.table.data(),
                         &captureBuffer()[0][0][0]) != VANTIX_OK) {
            state.SkipWithError("readout failed");
            return;
        }
        report(state, device.now() - before);
    }
}

void BM_Upload32K(benchmark::State& state, const char* board) {
    const char* mode = "\xE4\xBF\xA1\xE5\x8F\xB7\xE7\x99\xBA\xE7\x94\x9F 8ch 32Kbit";  // 信号発生
    for (auto _ : state) {
        TimedDevice device(std::string("type=8,board=") + board, true);
        if (!device.opened() || !device.startUp(mode)) {
            state.SkipWithError("start-up failed");
            return;
        }
        const Nanos before = device.now();
        if (SendGenData(4, device.hw, device.table.data(), &captureBuffer()[0][0][0]) != VANTIX_OK) {
            state.SkipWithError("upload failed");
            return;
        }
        report(state, device.now() - before);
    }
}

void registerAll() {
    for (const int32_t type : {1, 2, 4, 5, 6, 7, 8, 9}) {
        for (const char* board : {"narrow", "wide"}) {
            if (type < 6 && std::string(board) == "wide") continue;  // one path whatever the board
            for (const bool queued : {false, true}) {
                const std::string name = "BM_StartUp/type" + std::to_string(type) + "/" + board +
                                         (queued ? "/queued" : "/synchronous");
                benchmark::RegisterBenchmark(name.c_str(), BM_StartUp, type, board, queued)->Iterations(1);
            }
        }
    }
    for (const char* board : {"narrow", "wide"}) {
        benchmark::RegisterBenchmark((std::string("BM_Readout256K/") + board).c_str(), BM_Readout256K, board)
            ->Iterations(1);
        benchmark::RegisterBenchmark((std::string("BM_Upload32K/") + board).c_str(), BM_Upload32K, board)
            ->Iterations(1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (!vantix::usbbus::ensurePreloaded(argv)) return 1;
    unsetenv("VANTIX_KIT");
    registerAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
