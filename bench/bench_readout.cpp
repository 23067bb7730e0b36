// SPDX-License-Identifier: MIT
// The readout's conversion (reply words to sample bytes) against the plain reference, for the
// worked capture sizes and a 2048-sample 32-channel module; counters give the speed ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/reference/LiteralReadout.h"
#include "common/VantixLibIF.h"
#include "common/protocol/Commands.h"
#include "lib/Kit.h"
#include "lib/Splash.h"
#include "lib/wire/Readout.h"
#if __has_include("VirtualKit.h")
#include "bench/VirtualBringUp.h"
// Set only where the virtual kit's header can be found; without it the conversion benchmarks still
// build and the whole-readout benchmark at the end is left out.
#define VANTIX_BENCH_VIRTUAL 1
#endif

namespace {

using namespace vantix;

// One readout to convert. The same values go to the library's planner and to the reference, so
// both do the same work.
struct Shape {
    int32_t type, module, channels, dataCount;
    bool trim, deep;
    const char* mode;
};

// Both planners get this hardware word, and the reference run relies on the 512-word blocks that
// go with it.
constexpr uint32_t kWideBoard = 0x00020000;
constexpr uint32_t kStatus = 0;  // both alignment flags clear: the largest offset

// The first four counts stop 130 or 129 samples short of the full depth, for example 32768 - 32638
// = 130.
const Shape kShapes[] = {
    {8, 9, 8, 32638, true, true, "200MHz 8ch 32Kbit"},       // 8ch 32K, both flags
    {8, 9, 8, 262014, true, true, "200MHz 8ch 256Kbit"},     // 8ch 256K, both flags
    {8, 9, 16, 32639, false, true, "100MHz 16ch 32Kbit"},    // 16ch 32K, deep flag
    {8, 9, 16, 262015, false, true, "100MHz 16ch 256Kbit"},  // 16ch 256K, deep flag
    {9, 8, 32, 2048, false, false, "50MHz 32ch 2Kbit"},      // 2048 samples, 32 channels
};

// Library, reference and memset all write to this one slot, so each run overwrites the result of
// the one before.
uint8_t gSlot[VANTIX_CAPTURE_SLOT_BYTES];
uint32_t gWords[wire::kWordPositions];

// Random reply words of a whole readout, 512 per wide block.
std::vector<uint32_t> replies(const wire::ReadPlan& plan) {
    // The fixed seed gives the library and the reference identical words for a shape, and the same
    // words on every run.
    std::mt19937 rng(42);
    // lastBlock is an index, not a count, hence the + 1.
    std::vector<uint32_t> words(static_cast<size_t>(plan.lastBlock + 1) * plan.replyWords);
    for (uint32_t& w : words) w = rng();
    return words;
}

// Every block must be in gWords before the conversion starts, because that reads the collected
// words and not the replies.
void runLibrary(const wire::ReadoutSetup& setup, const std::vector<uint32_t>& blocks) {
    const auto& plan = setup.plan;
    for (int32_t r = 0; r <= plan.lastBlock; ++r) {
        wire::storeReply(
            plan, r,
            {blocks.data() + static_cast<size_t>(r) * plan.replyWords, static_cast<size_t>(plan.replyWords)},
            gWords);
    }
    wire::convertCapture(setup.conversion, gWords, gSlot);
}

void runReference(const Shape& s, const std::vector<uint32_t>& blocks) {
    const reference::Plan plan = reference::plan(s.type, kWideBoard, s.module, s.trim, s.deep, s.dataCount);
    // The stride of 512 must equal the replyWords used to lay out the blocks; with another block
    // size the reference would read from the wrong places.
    for (int32_t r = 0; r <= plan.lastBlock; ++r) reference::unpack(plan, r, blocks.data() + r * 512);
    reference::convert(gSlot, kStatus, s.mode, s.channels, s.dataCount, s.trim, s.deep);
}

wire::ReadoutSetup setupFor(const Shape& s) {
    return wire::planReadout(s.type, kWideBoard, kStatus, s.mode, s.module, s.channels, s.dataCount, s.trim,
                             s.deep);
}

// With either flag set only the shape's own channels count, otherwise all 32 rows do. The
// 8-channel 256K shape gives 262014 * 8 = 2,096,112 bytes, the last shape 2048 * 32 = 65,536.
int64_t outputBytes(const Shape& s) {
    return int64_t{s.dataCount} * (s.trim || s.deep ? s.channels : 32);
}

void BM_Conversion(benchmark::State& state) {
    const Shape& s = kShapes[state.range(0)];
    const auto setup = setupFor(s);
    if (!setup.ok) {
        state.SkipWithError("shape refused");
        return;
    }
    const auto blocks = replies(setup.plan);
    for (auto _ : state) {
        runLibrary(setup, blocks);
        // Makes the compiler assume the global slot is read here, so it cannot drop the stores of
        // a run.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * outputBytes(s));
    // The ratio is taken from best-of runs of both, so a busy machine skews it less.
    const double lib = bench::bestSeconds([&] { runLibrary(setup, blocks); }, 20);
    const double ref = bench::bestSeconds([&] { runReference(s, blocks); }, 5);
    state.counters["library_us"] = lib * 1e6;
    state.counters["reference_us"] = ref * 1e6;
    // Above 1 the library is faster: 900 us for the reference against 300 us for the library gives
    // 3.
    state.counters["ratio"] = ref / lib;
    state.counters["lib_GBps"] = static_cast<double>(outputBytes(s)) / lib / 1e9;
}

void BM_ConversionReference(benchmark::State& state) {
    const Shape& s = kShapes[state.range(0)];
    // The library's plan is used only to size the blocks, so the reference converts the same input
    // as BM_Conversion.
    const auto blocks = replies(setupFor(s).plan);
    for (auto _ : state) {
        runReference(s, blocks);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * outputBytes(s));
}

// Memory speed on this machine: writing the same bytes with memset.
void BM_MemsetSameBytes(benchmark::State& state) {
    const Shape& s = kShapes[state.range(0)];
    const int32_t channels = s.trim || s.deep ? s.channels : 32;
    for (auto _ : state) {
        // Rows start a full channel depth apart however few samples are written, so memset touches
        // memory in the same row layout as a capture slot.
        for (int32_t c = 0; c < channels; ++c)
            std::memset(gSlot + int64_t{c} * VANTIX_SAMPLES_PER_CHANNEL, 0xFF, s.dataCount);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * outputBytes(s));
}

void shapes(benchmark::internal::Benchmark* b) {
    b->ArgName("shape");
    // The bound is the number of entries in kShapes and has to change with it.
    for (int i = 0; i < 5; ++i) b->Arg(i);
    b->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_Conversion)->Apply(shapes);
BENCHMARK(BM_ConversionReference)->Apply(shapes);
BENCHMARK(BM_MemsetSameBytes)->Apply(shapes);

#ifdef VANTIX_BENCH_VIRTUAL
// A full 256-Kbit readout (8 channels, both flags) of one capture: arg 0 short form, 1 wide form.
void BM_ReadLogiDataVirtual(benchmark::State& state) {
    bench::SilentProgress silent;
    setSplashForTesting(&silent);
    session::Session s;
    const char* mode = "200MHz 8ch 256Kbit";
    if (!bench::bringUp(mode, state.range(0) == 1, s) || s.analyzerCount() <= 0) {
        state.SkipWithError("bring-up failed (circuit files beside the benchmark?)");
        return;
    }
    const int32_t module = s.moduleOf(0);
    SendCommand(module, cmd::kStartCapture, 0, nullptr, -1);
    // bringUp configures a manual clock, so the capture gets its time from this call. Two seconds
    // is ample: 262,144 samples at 200 MHz take about 1.3 ms, plus 1 ms each to arm and stop.
    virt::instrument()->advance(std::chrono::seconds(2));
    uint32_t status[2] = {};
    // Read once the capture has had its time; the word goes into each readout below, and all
    // iterations read that same capture.
    ReceiveData(module, cmd::kReadStatus, 4, status, 1);
    // Static because the buffer is too large for the stack.
    static CaptureBuffer samples;
    for (auto _ : state) {
        if (ReadLogiData(0, 8, s.hardwareInfo, status[0], mode, &s.properties, s.table, &samples[0][0][0]) !=
            VANTIX_OK) {
            state.SkipWithError("readout failed");
        }
    }
    state.SetBytesProcessed(state.iterations() * int64_t{s.dataCountOf(0)} * s.channelsOf(0));
    // Closed while the virtual kit is still installed, so the device is released through the kit
    // that opened it.
    USB_Close();
    setKitForTesting(nullptr);
    setSplashForTesting(nullptr);
}
BENCHMARK(BM_ReadLogiDataVirtual)->ArgName("wide")->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
