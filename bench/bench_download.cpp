// SPDX-License-Identifier: MIT
// Full downloads of the largest shipped circuits on each transfer path, and the library's own
// cost per command and for reading and checking a file.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <climits>
#include <fstream>
#include <iterator>
#include <string>

#include "bench/BenchSupport.h"
#include "common/VantixLibIF.h"
#include "lib/Kit.h"
#include "lib/Splash.h"
#include "lib/wire/CircuitFile.h"
#include "virtual/VirtualKit.h"

namespace {

// The circuit files lie beside the benchmark (run from the build folder's bin/).
std::string programFolder() {
    char path[PATH_MAX] = {};
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    std::string folder(path, n > 0 ? static_cast<std::size_t>(n) : 0);
    return folder.substr(0, folder.rfind('/') + 1);
}

struct Quiet final : vantix::Progress {
    void show(std::string_view, std::string_view) override {}
    void setProgress(int) override {}
    void close() override {}
} quiet;

struct PathCase {
    const char* options;
    int32_t type;
    const char* mode;
};
// Older path: the largest older-group file; newer paths: the largest file of all.
constexpr PathCase kPaths[] = {
    {"type=5", 5, "100MHz 8ch 2Kbit"},
    {"type=8,board=narrow", 8, "100MHz 16ch 256Kbit"},
    {"type=8,board=wide", 8, "100MHz 16ch 256Kbit"},
};

void BM_DownloadVirtual(benchmark::State& state) {
    const PathCase& c = kPaths[state.range(0)];
    vantix::setSplashForTesting(&quiet);
    vantix::virt::configure(c.options);
    vantix::setKitForTesting(vantix::virt::kit());
    int32_t type = 0;
    if (OpenUSB(&type) != VANTIX_OK) state.SkipWithError("OpenUSB failed");
    const std::string folder = programFolder();
    for (auto _ : state) {
        if (DownLoad(c.type, vantix::virt::instrument()->hardwareInfo(), c.mode, folder.c_str()) !=
            VANTIX_OK) {
            state.SkipWithError("download failed");
            break;
        }
    }
    USB_Close();
    vantix::setKitForTesting(nullptr);
    vantix::setSplashForTesting(nullptr);
}
BENCHMARK(BM_DownloadVirtual)->ArgName("path")->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// The library's cost per command of a download: file reading and checking included.
void BM_DownloadNullKit(benchmark::State& state) {
    const PathCase& c = kPaths[state.range(0)];
    const uint32_t board = state.range(0) == 2 ? 0x00020000u : 0u;
    vantix::setSplashForTesting(&quiet);
    vantix::setKitForTesting(vantix::bench::nullKit());
    int32_t type = 0;
    if (OpenUSB(&type) != VANTIX_OK) state.SkipWithError("OpenUSB failed");
    const std::string folder = programFolder();
    vantix::bench::nullKitTransfers = 0;
    for (auto _ : state) {
        if (DownLoad(c.type, board, c.mode, folder.c_str()) != VANTIX_OK) {
            state.SkipWithError("download failed");
            break;
        }
    }
    state.counters["per_transfer"] =
        benchmark::Counter(static_cast<double>(vantix::bench::nullKitTransfers),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    USB_Close();
    vantix::setKitForTesting(nullptr);
    vantix::setSplashForTesting(nullptr);
}
BENCHMARK(BM_DownloadNullKit)->ArgName("path")->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// Parsing and summing alone: most of what a download spends before its first command.
void BM_ParseLargestCircuit(benchmark::State& state) {
    std::ifstream in(programFolder() + "KV-340_100m16ch256k.ttf", std::ios::binary);
    const std::string text(std::istreambuf_iterator<char>(in), {});
    vantix::wire::CircuitImage image;
    for (auto _ : state) {
        const auto status = vantix::wire::parseCircuit(text, vantix::wire::kNewerLineValues, image);
        benchmark::DoNotOptimize(status);
        benchmark::DoNotOptimize(image.sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseLargestCircuit)->Unit(benchmark::kMicrosecond);

}  // namespace
