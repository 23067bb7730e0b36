// SPDX-License-Identifier: MIT
// Building a 32,768-word pattern (10 ns, 8 channels) from each kind of source, rows and report
// included, beside the plainest renderer: a square wave computed sample by sample in doubles,
// with none of the builder's exact placement, measuring or fit.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "pattern/Builder.h"
#include "pattern/SignalText.h"

namespace {

using namespace vantix::pattern;

constexpr int64_t kWords = 32768;
constexpr int64_t kIntervalNs = 10;

std::string repeated(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

// 16.4 ms of a 200 MHz recording of a binary count for the replay source: 65,536 samples of it at
// 10 ns, all of it at 500 ns (every 50th sample played, every one read for the edges it loses).
constexpr int64_t kRecorded = 3'276'800;
const std::vector<uint8_t>& recording() {
    static const std::vector<uint8_t> samples = [] {
        std::vector<uint8_t> s(kRecorded);
        for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<uint8_t>(i / 7);
        return s;
    }();
    return samples;
}

Request requestFor(const std::string& signal) {
    Request q;
    q.intervalNs = kIntervalNs;
    q.generator = {8, kWords, false, "generator 1"};
    if (signal.starts_with("replay")) {
        const bool whole = signal == "replay all";
        if (whole) q.intervalNs = 500;
        q.sources.push_back({{0, 1, 2, 3, 4, 5, 6, 7},
                             Replay{{recording().data(), 1, 8, kRecorded, 200'000'000},
                                    0,
                                    whole ? kRecorded : 65536,
                                    {0, 1, 2, 3, 4, 5, 6, 7}}});
        return q;
    }
    std::string error;
    q.sources.push_back(*parseSignal(signal, &error));
    return q;
}

void BM_BuildPattern(benchmark::State& state, const std::string& signal) {
    const Request q = requestFor(signal);
    for (auto _ : state) {
        BuildResult r = build(q);
        if (!r.pattern || r.pattern->words != kWords) state.SkipWithError(r.error.c_str());
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(state.iterations() * kWords);
}

// The reference: one channel, one double multiply and compare a sample.
void BM_PlainSquareWave(benchmark::State& state) {
    std::vector<uint8_t> row(kWords);
    for (auto _ : state) {
        const double period = 1e9 / 1e6 / kIntervalNs;
        for (int64_t i = 0; i < kWords; ++i) row[i] = std::fmod(static_cast<double>(i), period) < period / 2;
        benchmark::DoNotOptimize(row.data());
    }
    state.SetItemsProcessed(state.iterations() * kWords);
}

BENCHMARK_CAPTURE(BM_BuildPattern, const, std::string("CH1..CH8=const:1"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_BuildPattern, clock, std::string("CH1=clock:3MHz"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_BuildPattern, pulse, std::string("CH1=pulse:10ns:30ns:70ns"))
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_BuildPattern, counter, std::string("CH1..CH8=counter"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_BuildPattern, prbs15, std::string("CH1=prbs15"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_BuildPattern, random, std::string("CH1..CH8=random"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_BuildPattern, uart, "CH1=uart:1M:" + repeated("Hello", 6))
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_BuildPattern, spi, "CH1..CH3=spi:10MHz:" + repeated("A55A", 190))
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_BuildPattern, i2c, "CH1..CH2=i2c:1MHz:50:W:" + repeated("01", 34))
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_BuildPattern, replay, std::string("replay"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_BuildPattern, replay_500ns, std::string("replay all"))->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainSquareWave)->Unit(benchmark::kMicrosecond);

}  // namespace
