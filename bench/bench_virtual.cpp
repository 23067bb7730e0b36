// SPDX-License-Identifier: MIT
// The virtual device's own cost per transfer, so it never dominates a library measurement.
#include <benchmark/benchmark.h>

#include <vector>

#include "common/protocol/Commands.h"
#include "common/protocol/UsbLink.h"
#include "virtual/Bitstream.h"
#include "virtual/VirtualKit.h"

namespace {

using namespace vantix;

constexpr int kAnalyzer = 8;
constexpr int kGenerator = 1;

// An open, configured device with a running 32-Kbit circuit, reached through the kit table.
class Device {
public:
    // The order matters: the options are set before the driver is opened, the scan supplies the id
    // that registration needs, and sending needs both handles. The bitstream then goes between the
    // begin and start commands.
    Device() {
        virt::configure("type=8,clock=manual");
        kit_ = virt::kit();
        driver_ = kit_->openDriver();
        VantixKitDevice d{};
        kit_->scanDevices(driver_, usb::kVendorId, usb::kAnyProduct, &d, 1);
        device_ = kit_->registerDevice(driver_, d.uniqueId, 0, 0, 0);
        const virt::Circuit circuit{"KV-340_200m8ch32k",
                                    {virt::ModuleSpec{kGenerator, 2, 3, 1, 3, 15},
                                     virt::ModuleSpec{kAnalyzer, 1, 4, 2, 3, 15, true, true}}};
        const auto stream = virt::encodeBitstream(circuit, 1024, 1);
        send(0, cmd::kConfigBegin, {});
        // One stream byte per frame, padded to an 8-byte payload; with the command word that makes
        // 10 bytes on the command pipe.
        for (uint8_t b : stream) send(0, cmd::kConfigData1, std::vector<uint8_t>{b, 0, 0, 0, 0, 0, 0, 0});
        send(0, cmd::kStartCircuit, {});
    }
    // Unregistering takes the driver handle, so it has to come before the driver is closed.
    ~Device() {
        kit_->unregisterDevice(driver_, device_);
        kit_->closeDriver(driver_);
    }
    // A frame is the 16-bit command word, low byte first, then the payload. Payloads of 32 bytes
    // or more take the bulk pipe, so an 8-byte payload goes out as a command and eight 32-bit
    // words go out in bulk.
    int32_t send(int module, int code, const std::vector<uint8_t>& payload) {
        std::vector<uint8_t> frame{static_cast<uint8_t>(cmd::commandWord(module, code)),
                                   static_cast<uint8_t>(cmd::commandWord(module, code) >> 8)};
        frame.insert(frame.end(), payload.begin(), payload.end());
        return raw(payload.size() >= 32 ? usb::kBulkPipe : usb::kCommandPipe, frame.data(), frame.size());
    }
    // Serves both directions: for the reply pipe, bytes is the buffer to fill, hence not const.
    // Returns the kit's status and drops the moved count.
    int32_t raw(uint8_t endpoint, uint8_t* bytes, std::size_t n) {
        uint32_t moved = 0;
        return kit_->transfer(driver_, device_, endpoint, bytes, static_cast<uint32_t>(n), 0, &moved);
    }

private:
    const VantixKit* kit_;
    void* driver_;
    uint32_t device_;
};

void CommandFrame10Bytes(benchmark::State& state) {
    Device device;
    uint8_t frame[10] = {0xA1, 0x10, 0x71, 0, 0, 0, 0, 0, 0, 0};  // generator interval, 100 ns
    for (auto _ : state) benchmark::DoNotOptimize(device.raw(usb::kCommandPipe, frame, sizeof frame));
    state.SetBytesProcessed(state.iterations() * sizeof frame);
}
BENCHMARK(CommandFrame10Bytes);

void BulkFrame34Bytes(benchmark::State& state) {
    Device device;
    // 2 command bytes and 8 * 4 pattern bytes; those not listed are zero.
    uint8_t frame[34] = {0xA6, 0x10};  // eight pattern words
    for (auto _ : state) benchmark::DoNotOptimize(device.raw(usb::kBulkPipe, frame, sizeof frame));
    state.SetBytesProcessed(state.iterations() * sizeof frame);
}
BENCHMARK(BulkFrame34Bytes);

void CaptureReply2048Bytes(benchmark::State& state) {
    Device device;
    device.send(kAnalyzer, cmd::kStartCapture, {});
    // The clock was configured as manual, so the test moves the instrument's time on by a second
    // itself, between starting the capture and preparing the readout.
    virt::instrument()->advance(std::chrono::seconds(1));
    device.send(kAnalyzer, cmd::kReadoutPrepare, {});  // the first read packs the capture
    std::vector<uint8_t> reply(2048);
    uint8_t request[2] = {0x33, 0x80};
    int reads = 0;
    for (auto _ : state) {
        // The first rewind comes after 15 replies. The reply following a rewind is not counted, so
        // later rewinds are 16 replies, or 32768 bytes, apart. Pausing keeps the rewind out of the
        // measured time.
        if (++reads == 16) {  // stay within the capture: rewind as a new readout would
            state.PauseTiming();
            device.send(kAnalyzer, cmd::kReadoutPrepare, {});
            reads = 0;
            state.ResumeTiming();
        }
        // Each reply must be requested first, so the time covers both transfers while the byte
        // rate counts only the 2048 reply bytes.
        device.raw(usb::kCommandPipe, request, sizeof request);
        benchmark::DoNotOptimize(device.raw(usb::kReplyPipe, reply.data(), reply.size()));
    }
    state.SetBytesProcessed(state.iterations() * 2048);
}
BENCHMARK(CaptureReply2048Bytes);

}  // namespace
