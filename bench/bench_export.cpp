// SPDX-License-Identifier: MIT
// Exporting a full 16-channel capture (262,144 samples) in each format, from a CaptureBuffer slot
// and from the same samples packed two bytes each (a session file's layout).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "export/CaptureExport.h"

namespace {

using vantix::exporter::Format;

constexpr int kChannels = 16;
constexpr int64_t kSamples = VANTIX_SAMPLES_PER_CHANNEL;

// A counter on the channels (channel c toggles every 2^c samples): the busiest ordinary signal.
const vantix::exporter::Capture& counterCapture() {
    // Built once, on the first call, and shared by each benchmark that exports from a slot, so
    // filling it stays out of the timed loops.
    static const auto samples = [] {
        auto slot = std::make_unique<uint8_t[][VANTIX_SAMPLES_PER_CHANNEL]>(kChannels);
        for (int c = 0; c < kChannels; ++c) {
            // One byte a sample, 0xFF for high and 0 for low, in a separate row per channel. On
            // channel 2, samples 0 to 3 give 0 and samples 4 to 7 give 0xFF.
            for (int64_t i = 0; i < kSamples; ++i) slot[c][i] = (i >> c) & 1 ? 0xFF : 0;
        }
        return slot;
    }();
    // Takes a raw pointer into samples, which therefore has to be static as well and initialised
    // first.
    static const vantix::exporter::Capture capture{samples.get(), kChannels, kSamples, 5, {}};
    return capture;
}

// The same counter, packed: sample-major, two bytes per sample.
const vantix::exporter::Capture& packedCounterCapture() {
    static const auto data = [] {
        std::vector<uint8_t> bytes(kSamples * 2);
        for (int64_t i = 0; i < kSamples; ++i) {
            // Bit c of the sample number is channel c, the same signal as in the slot. Sample 515
            // (0x0203) is stored as 03 02: channels 0, 1 and 9 high. The casts drop the bits above
            // 15, so the pattern repeats every 65,536 samples.
            bytes[i * 2] = static_cast<uint8_t>(i);
            bytes[i * 2 + 1] = static_cast<uint8_t>(i >> 8);
        }
        return bytes;
    }();
    static const auto capture =
        vantix::exporter::packedCapture(data.data(), 2, kSamples, kChannels, 200'000'000);
    return capture;
}

void BM_Export(benchmark::State& state, Format format, bool packed) {
    // The chosen capture is built here at the latest, before timing starts.
    const auto& capture = packed ? packedCounterCapture() : counterCapture();
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("vantix_bench_export." + std::string(vantix::exporter::formatName(format))))
                                 .string();
    for (auto _ : state) {
        const std::string error = vantix::exporter::writeCapture(path, format, capture);
        if (!error.empty()) state.SkipWithError(error.c_str());
    }
    // The size is taken after the loop, outside the timing, and before the file is removed.
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(path));
    std::filesystem::remove(path);
}

BENCHMARK_CAPTURE(BM_Export, sr, Format::Sigrok, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Export, vcd, Format::Vcd, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Export, csv, Format::Csv, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Export, png, Format::Png, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Export, ascii, Format::Ascii, false)->Unit(benchmark::kMillisecond);
// The same formats again from the packed layout, to be compared with the slot rows above.
BENCHMARK_CAPTURE(BM_Export, sr_packed, Format::Sigrok, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Export, vcd_packed, Format::Vcd, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Export, csv_packed, Format::Csv, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Export, png_packed, Format::Png, true)->Unit(benchmark::kMillisecond);

}  // namespace
