// SPDX-License-Identifier: MIT
// Pattern upload: the packing of pattern words against the word formula computed per word, and
// a full 32768-sample upload through the virtual instrument in the block and wide block forms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "common/VantixLibIF.h"
#include "common/protocol/Commands.h"
#include "lib/Kit.h"
#include "lib/Splash.h"
#include "lib/wire/Pattern.h"
#if __has_include("VirtualKit.h")
#include "bench/VirtualBringUp.h"
#define VANTIX_BENCH_VIRTUAL 1
#endif

namespace {

using namespace vantix;

struct PackShape {
    int32_t channels, samplesPerWord, samples;
};
const PackShape kPackShapes[] = {
    {8, 4, 32768},   // wide block form, 8 channels
    {8, 2, 32768},   // block form, 8 channels
    {16, 2, 32768},  // block form, 16 channels
    {16, 1, 1024},   // single-word form, 16 channels
};

uint8_t gSlot[VANTIX_CAPTURE_SLOT_BYTES];

void fillSlot() {
    std::mt19937 rng(3);
    for (auto& b : gSlot) b = rng() & 1 ? 0xFF : 0x00;
}

// The word formula, one bit at a time.
uint32_t formulaWord(int32_t n, int32_t s0, int32_t k) {
    uint32_t word = 0;
    for (int32_t i = 0; i < k; ++i) {
        for (int32_t c = 0; c < n && n * i + c < 32; ++c) {
            if (gSlot[static_cast<size_t>(c) * VANTIX_SAMPLES_PER_CHANNEL + s0 + i] != 0)
                word |= 1u << (n * i + c);
        }
    }
    return word;
}

void BM_PackPattern(benchmark::State& state) {
    fillSlot();
    const PackShape& s = kPackShapes[state.range(0)];
    const int32_t words = s.samples / s.samplesPerWord;
    std::vector<uint32_t> out(static_cast<size_t>(words));
    auto pack = [&] { wire::packPatternWords(gSlot, s.channels, 0, s.samplesPerWord, words, out.data()); };
    auto literal = [&] {
        for (int32_t w = 0; w < words; ++w)
            out[static_cast<size_t>(w)] = formulaWord(s.channels, w * s.samplesPerWord, s.samplesPerWord);
    };
    for (auto _ : state) {
        pack();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * s.samples);
    const double lib = bench::bestSeconds(pack, 50);
    const double ref = bench::bestSeconds(literal, 10);
    state.counters["library_us"] = lib * 1e6;
    state.counters["formula_us"] = ref * 1e6;
    state.counters["ratio"] = ref / lib;
}
BENCHMARK(BM_PackPattern)->ArgName("shape")->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

#ifdef VANTIX_BENCH_VIRTUAL
// Upload the 32768-sample generator of "信号発生 8ch 32Kbit": arg 0 block form, 1 wide block form.
void BM_SendGenDataVirtual(benchmark::State& state) {
    bench::SilentProgress silent;
    setSplashForTesting(&silent);
    session::Session s;
    if (!bench::bringUp("信号発生 8ch 32Kbit", state.range(0) == 1, s)) {
        state.SkipWithError("bring-up failed (circuit files beside the benchmark?)");
        return;
    }
    fillSlot();
    int32_t slot = 4;
    while (slot < 8 && s.dataCountOf(slot) != 32768) ++slot;
    if (slot == 8) {
        state.SkipWithError("no 32768-sample generator");
        return;
    }
    std::vector<uint8_t> buffer(VANTIX_CAPTURE_BUFFER_BYTES / 8 * (slot + 1));
    std::copy_n(gSlot, VANTIX_CAPTURE_SLOT_BYTES,
                buffer.data() + static_cast<size_t>(slot) * VANTIX_CAPTURE_SLOT_BYTES);
    for (auto _ : state) {
        if (SendGenData(slot, s.hardwareInfo, s.table, buffer.data()) != VANTIX_OK)
            state.SkipWithError("upload failed");
    }
    state.SetItemsProcessed(state.iterations() * 32768);
    USB_Close();
    setKitForTesting(nullptr);
    setSplashForTesting(nullptr);
}
BENCHMARK(BM_SendGenDataVirtual)->ArgName("wide")->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
