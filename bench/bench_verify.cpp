// SPDX-License-Identifier: MIT
// What `generate --verify` adds to the capture and decoding it runs: finding the word a 262,144-
// sample loopback capture of a 32,768-word UART pattern starts at, beside decoding that pattern's
// UART source (the decoding --verify runs) and beside the plain search. Two captures: one that
// matches, and one of a stuck line, the fault --verify exists to report.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/reference/PlainAlignment.h"
#include "pattern/Alignment.h"
#include "pattern/Builder.h"
#include "pattern/SignalText.h"
#ifdef VANTIX_BENCH_PATTERN_CHECK
#include "pattern/Check.h"
#endif

namespace {

using namespace vantix;

constexpr int64_t kWords = 32768;
constexpr int64_t kIntervalNs = 10;
constexpr std::size_t kSamples = 262144;

struct Loopback {
    pattern::Pattern pattern;
    std::vector<pattern::Source> sources;
    std::vector<uint32_t> words;     // CH1 as one word a sample
    std::vector<uint32_t> matching;  // the pattern from word 12,345 on, round and round
    std::vector<uint32_t> stuck;     // the line held idle (high) all along
};

const Loopback& loopback() {
    static const Loopback l = [] {
        Loopback out;
        pattern::Request q;
        q.intervalNs = kIntervalNs;
        q.generator = {8, kWords, false, "generator 1"};
        std::string text, error;
        for (int i = 0; i < 6; ++i) text += "Hello";
        out.sources.push_back(*pattern::parseSignal("CH1=uart:1M:" + text, &error));
        q.sources = out.sources;
        out.pattern = *pattern::build(q).pattern;
        out.words.assign(out.pattern.rows[0].begin(), out.pattern.rows[0].end());
        for (std::size_t i = 0; i < kSamples; ++i) out.matching.push_back(out.words[(i + 12345) % kWords]);
        out.stuck.assign(kSamples, 1);
        return out;
    }();
    return l;
}

template <pattern::Alignment (*Align)(std::span<const uint32_t>, std::span<const uint32_t>)>
void BM_Align(benchmark::State& state) {
    const Loopback& l = loopback();
    const auto& capture = state.range(0) ? l.stuck : l.matching;
    for (auto _ : state) benchmark::DoNotOptimize(Align(l.words, capture));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kSamples));
}
BENCHMARK(BM_Align<pattern::align>)->ArgName("stuck")->DenseRange(0, 1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Align<reference::plainAlignment>)
    ->ArgName("stuck")
    ->DenseRange(0, 1)
    ->Unit(benchmark::kMicrosecond);

#ifdef VANTIX_BENCH_PATTERN_CHECK
// One repetition decoded, as --verify does after the alignment.
void BM_DecodeUart(benchmark::State& state) {
    const Loopback& l = loopback();
    std::vector<uint8_t> packed(kWords * 4, 0);
    for (int64_t j = 0; j < kWords; ++j) packed[j * 4] = l.words[j];
    for (auto _ : state)
        benchmark::DoNotOptimize(pattern::checkProtocols(l.sources, packed.data(), kWords, kIntervalNs));
    state.SetItemsProcessed(state.iterations() * kWords);
}
BENCHMARK(BM_DecodeUart)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace
