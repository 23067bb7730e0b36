// SPDX-License-Identifier: MIT
// Decoding a full capture (262,144 samples) of a busy UART, SPI and I2C line, side by side with
// sigrok-cli decoding the same samples from a sigrok session file with the same decoder library.
// Both sides produce every annotation as a text line; counters give both times and the line counts.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "decode/DecodeRun.h"
#include "decode/Output.h"

namespace {

namespace fs = std::filesystem;
using namespace vantix::decode;

constexpr uint64_t kSamples = 262144;

struct Line {
    std::vector<uint8_t> samples;  // one byte a sample, bit c = channel c
    uint8_t level = 0;
    void set(int bit, bool high) { level = high ? level | (1u << bit) : level & ~(1u << bit); }
    void hold(int n) {
        for (int i = 0; i < n && samples.size() < kSamples; ++i) samples.push_back(level);
    }
    bool full() const { return samples.size() >= kSamples; }
};

// 115200 Bd at 2 MHz, text back to back on CH1.
std::vector<uint8_t> uartSamples() {
    Line l;
    l.set(0, true);
    const std::string text = "The quick brown fox jumps over the lazy dog. ";
    for (size_t i = 0; !l.full(); ++i) {
        const auto ch = static_cast<unsigned char>(text[i % text.size()]);
        const int bits[10] = {0,           ch & 1,      ch >> 1 & 1, ch >> 2 & 1, ch >> 3 & 1,
                              ch >> 4 & 1, ch >> 5 & 1, ch >> 6 & 1, ch >> 7 & 1, 1};
        for (int b : bits) {
            l.set(0, b);
            l.hold(17);  // 2 MHz / 115200 Bd
        }
    }
    return l.samples;
}

// Mode 0 at 4 samples a clock: CLK CH1, MOSI CH2, CS CH3 low for 16 bytes at a time.
std::vector<uint8_t> spiSamples() {
    Line l;
    l.set(2, true);
    l.hold(8);
    for (int byte = 0; !l.full(); ++byte) {
        if (byte % 16 == 0) {
            l.set(2, true);
            l.hold(8);
            l.set(2, false);
            l.hold(2);
        }
        for (int i = 7; i >= 0; --i) {
            l.set(1, (byte * 37 >> i) & 1);
            l.hold(2);
            l.set(0, true);
            l.hold(2);
            l.set(0, false);
        }
    }
    return l.samples;
}

// Writes of 8 bytes to address 0x50 at 8 samples a clock: SCL CH1, SDA CH2.
std::vector<uint8_t> i2cSamples() {
    Line l;
    l.set(0, true);
    l.set(1, true);
    l.hold(16);
    for (int n = 0; !l.full(); ++n) {
        l.set(1, false);
        l.hold(4);
        for (int byte = 0; byte < 9; ++byte) {
            const int value = byte == 0 ? 0x50 << 1 : (n + byte) & 0xFF;
            for (int i = 8; i >= 0; --i) {
                l.set(0, false);
                l.hold(2);
                l.set(1, i > 0 && ((value >> (i - 1)) & 1));
                l.hold(2);
                l.set(0, true);
                l.hold(4);
            }
        }
        l.set(0, false);
        l.hold(2);
        l.set(1, false);
        l.hold(2);
        l.set(0, true);
        l.hold(2);
        l.set(1, true);
        l.hold(16);
    }
    return l.samples;
}

struct Case {
    const char* name;
    std::vector<uint8_t> (*samples)();
    uint64_t rate;
    Stack stack;
    std::string peerSpec;  // sigrok-cli names the channels of a binary input 0, 1, ...
};

const Case kCases[] = {
    {"uart",
     uartSamples,
     2'000'000,
     {{"uart", {{"rx", 0}}, {{"baudrate", int64_t{115200}}}}},
     "uart:rx=0:baudrate=115200"},
    {"spi",
     spiSamples,
     8'000'000,
     {{"spi", {{"clk", 0}, {"mosi", 1}, {"cs", 2}}, {}}},
     "spi:clk=0:mosi=1:cs=2"},
    {"i2c", i2cSamples, 2'000'000, {{"i2c", {{"scl", 0}, {"sda", 1}}, {}}}, "i2c:scl=0:sda=1"},
};

// The samples as a sigrok session, written by sigrok-cli itself from the raw bytes.
std::string sessionFile(const Case& c, const std::vector<uint8_t>& samples) {
    const fs::path dir = fs::temp_directory_path();
    const std::string raw = (dir / ("vantix_bench_decode_" + std::string(c.name) + ".bin")).string();
    const std::string sr = (dir / ("vantix_bench_decode_" + std::string(c.name) + ".sr")).string();
    std::ofstream(raw, std::ios::binary).write(reinterpret_cast<const char*>(samples.data()), samples.size());
    const std::string cmd = "sigrok-cli -i " + raw +
                            " -I binary:numchannels=8:samplerate=" + std::to_string(c.rate) + " -o " + sr +
                            " >/dev/null 2>&1";
    const bool ok = std::system(cmd.c_str()) == 0;
    fs::remove(raw);
    return ok ? sr : std::string();
}

// sigrok-cli's run over the file, its annotation lines counted.
long peerLines(const std::string& sr, const std::string& spec) {
    const std::string cmd = "sigrok-cli -i " + sr + " -P " + spec + " 2>/dev/null | wc -l";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return -1;
    long lines = -1;
    if (std::fscanf(p, "%ld", &lines) != 1) lines = -1;
    pclose(p);
    return lines;
}

void BM_DecodeVsSigrokCli(benchmark::State& state, const Case& c) {
    const std::vector<uint8_t> samples = c.samples();
    const std::string sr = sessionFile(c, samples);
    if (sr.empty() || peerLines(sr, c.peerSpec) <= 0) {
        state.SkipWithError("sigrok-cli cannot convert or decode the samples");
        return;
    }
    const Samples in{samples.data(), samples.size(), {1, c.rate}};
    long ours = 0;
    auto decodeAndPrint = [&] {
        const Result r = decodeAll({c.stack}, in);
        std::string out;
        for (const auto& a : r.annotations) out += annotationLine(a, r.decoders, OutputStyle::Plain) + '\n';
        ours = static_cast<long>(r.annotations.size());
        benchmark::DoNotOptimize(out.data());
    };
    decodeAndPrint();  // the library starts and loads the decoder once per process
    for (auto _ : state) decodeAndPrint();
    long peer = 0;
    const double oursSeconds = vantix::bench::bestSeconds(decodeAndPrint, 3);
    const double peerSeconds = vantix::bench::bestSeconds([&] { peer = peerLines(sr, c.peerSpec); }, 3);
    // sigrok-cli's fixed cost: starting, reading the file, and a UART on a line that never moves.
    const double idleSeconds = vantix::bench::bestSeconds([&] { peerLines(sr, "uart:rx=7"); }, 3);
    state.counters["ours_ms"] = oursSeconds * 1e3;
    state.counters["sigrok_cli_ms"] = peerSeconds * 1e3;
    state.counters["sigrok_cli_idle_ms"] = idleSeconds * 1e3;
    state.counters["ratio"] = peerSeconds / oursSeconds;
    state.counters["lines"] = static_cast<double>(ours);
    state.counters["sigrok_cli_lines"] = static_cast<double>(peer);
    fs::remove(sr);
}

BENCHMARK_CAPTURE(BM_DecodeVsSigrokCli, uart, kCases[0])->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_DecodeVsSigrokCli, spi, kCases[1])->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_DecodeVsSigrokCli, i2c, kCases[2])->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
