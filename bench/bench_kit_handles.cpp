// SPDX-License-Identifier: MIT
// Cost of the kit handle opened and closed around every transfer, and of one command.
#include <benchmark/benchmark.h>

#include <span>

#include "bench/BenchSupport.h"
#include "common/VantixLibIF.h"
#include "common/protocol/UsbLink.h"
#include "lib/CommandSub.h"
#include "lib/Kit.h"

namespace {

// While a device is open its handle keeps the libusb context alive: a transfer's handle is a counter.
void BM_LibusbHandleWithDeviceHeld(benchmark::State& state) {
    const VantixKit& kit = *vantix::libusbKit();
    void* held = kit.openDriver();
    if (!held) {
        state.SkipWithError("libusb cannot be initialised here");
        return;
    }
    for (auto _ : state) {
        void* driver = kit.openDriver();
        benchmark::DoNotOptimize(driver);
        kit.closeDriver(driver);
    }
    kit.closeDriver(held);
}
BENCHMARK(BM_LibusbHandleWithDeviceHeld);

// Without a held handle every opening initialises libusb afresh (OpenUSB's probe and scan).
void BM_LibusbHandleCold(benchmark::State& state) {
    const VantixKit& kit = *vantix::libusbKit();
    for (auto _ : state) {
        void* driver = kit.openDriver();
        if (!driver) {
            state.SkipWithError("libusb cannot be initialised here");
            return;
        }
        kit.closeDriver(driver);
    }
}
BENCHMARK(BM_LibusbHandleCold);

void BM_SendCommandOverhead(benchmark::State& state) {
    vantix::setKitForTesting(vantix::bench::nullKit());
    int32_t type = 0;
    if (OpenUSB(&type) != VANTIX_OK) state.SkipWithError("OpenUSB failed");
    const uint32_t payload[8] = {113, 0, 1, 2, 3, 4, 5, 6};
    const auto bytes = static_cast<int32_t>(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(SendCommand(5, 161, bytes, payload, 7));
    USB_Close();
    vantix::setKitForTesting(nullptr);
}
BENCHMARK(BM_SendCommandOverhead)->Arg(0)->Arg(8)->Arg(32);

// The same command below the export, without its lock: the difference is the lock's cost.
void BM_SendCommandWithoutExportLock(benchmark::State& state) {
    vantix::setKitForTesting(vantix::bench::nullKit());
    int32_t type = 0;
    if (OpenUSB(&type) != VANTIX_OK) state.SkipWithError("OpenUSB failed");
    const uint32_t payload[8] = {113, 0, 1, 2, 3, 4, 5, 6};
    const std::span<const uint32_t> words(payload, static_cast<std::size_t>(state.range(0) / 4));
    for (auto _ : state) benchmark::DoNotOptimize(vantix::sendCommand(5, 161, words));
    USB_Close();
    vantix::setKitForTesting(nullptr);
}
BENCHMARK(BM_SendCommandWithoutExportLock)->Arg(0)->Arg(8)->Arg(32);

void BM_ReceiveDataOverhead(benchmark::State& state) {
    vantix::setKitForTesting(vantix::bench::nullKit());
    int32_t type = 0;
    if (OpenUSB(&type) != VANTIX_OK) state.SkipWithError("OpenUSB failed");
    static uint32_t reply[512];
    for (auto _ : state) benchmark::DoNotOptimize(ReceiveData(1, 51, 2048, reply, 511));
    USB_Close();
    vantix::setKitForTesting(nullptr);
}
BENCHMARK(BM_ReceiveDataOverhead);

}  // namespace
