// SPDX-License-Identifier: MIT
// vantix convert and vantix decode beside sigrok-cli on the same generated sessions of growing
// length, and convert of the same samples as a VCD beside sigrok-cli's VCD input, each tool run as
// a child process: wall time and peak RSS (wait4) of both, in one run.
// Sizes: 1M and 10M samples; VANTIX_BENCH_LARGE=1 adds 100M and 600M, VANTIX_BENCH_1G=1 a 1G-sample
// convert of our own alone (its RSS shows memory stays bounded whatever the length). The peer
// columns are left out where sigrok-cli is not installed.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "export/CaptureStream.h"

namespace {

namespace fs = std::filesystem;
using vantix::exporter::CaptureStream;

constexpr uint64_t kRateHz = 10'000'000;
constexpr int kSamplesPerBit = 87;  // 115200 Bd at 10 MHz

// 8 channels: CH1 a UART burst ("vantix NNNNNNNN\n") every million samples, CH2 a clock that
// toggles every 1000 samples, the rest still: a long capture of a mostly quiet bus. Busy, CH3 also
// toggles every sample: its VCD has a time and a change for each (13 bytes a sample).
void fill(std::vector<uint8_t>& block, int64_t first, bool busy) {
    for (std::size_t k = 0; k < block.size(); ++k) {
        const int64_t i = first + static_cast<int64_t>(k);
        uint8_t level = static_cast<uint8_t>((i / 1000) & 1) << 1;
        const int64_t inBurst = i % 1'000'000;
        const int64_t bit = inBurst / kSamplesPerBit;
        bool rx = true;
        if (bit < 16 * 10) {
            char text[24];
            std::snprintf(text, sizeof text, "vantix %08lld\n",
                          static_cast<long long>(i / 1'000'000 % 100'000'000));
            const auto ch = static_cast<unsigned char>(text[bit / 10]);
            const int b = static_cast<int>(bit % 10);
            rx = b == 0 ? false : b == 9 ? true : ((ch >> (b - 1)) & 1) != 0;
        }
        block[k] = level | (rx ? 1 : 0) | (busy ? static_cast<uint8_t>((i & 1) << 2) : 0);
    }
}

// The capture of this many samples as a session or, busy, a VCD, written once per run (by the
// streaming writer itself).
std::string capture(int64_t samples, vantix::exporter::Format format) {
    const bool busy = format == vantix::exporter::Format::Vcd;
    static std::map<std::pair<int64_t, vantix::exporter::Format>, std::string> made;
    if (auto at = made.find({samples, format}); at != made.end()) return at->second;
    const char* suffix = format == vantix::exporter::Format::Vcd ? ".vcd" : ".sr";
    const std::string path =
        (fs::temp_directory_path() / ("vantix_bench_convert_" + std::to_string(samples) + suffix)).string();
    std::string reason;
    const auto header = vantix::exporter::packedCapture(nullptr, 1, samples, 8, kRateHz);
    auto stream = CaptureStream::toFile(path, format, header, {}, &reason);
    if (!stream) return {};
    std::vector<uint8_t> block;
    for (int64_t at = 0; at < samples; at += static_cast<int64_t>(block.size())) {
        block.resize(static_cast<std::size_t>(std::min<int64_t>(1 << 20, samples - at)));
        fill(block, at, busy);
        stream->write(block.data(), static_cast<int64_t>(block.size()));
    }
    if (!stream->finish().empty()) return {};
    made[{samples, format}] = path;
    static const bool cleanup = [] {
        std::atexit([] {
            for (const auto& [key, file] : made) fs::remove(file);
        });
        return true;
    }();
    (void)cleanup;
    return path;
}

struct Run {
    bool ok = false;
    double seconds = 0;
    double peakMiB = 0;
};

// The command with standard output to out, standard error discarded; its time and peak RSS.
Run run(const std::vector<std::string>& args, const std::string& out = "/dev/null") {
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int n = ::open("/dev/null", O_WRONLY);
        ::dup2(o, 1);
        ::dup2(n, 2);
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    Run r;
    int status = 0;
    struct rusage usage {};
    if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid) return r;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    r.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
    return r;
}

bool havePeer() {
    static const bool have = run({"sigrok-cli", "--version"}).ok;
    return have;
}

struct Job {
    const char* name;
    std::vector<std::string> (*ours)(const std::string& in, const std::string& out);
    std::vector<std::string> (*peer)(const std::string& in, const std::string& out);
    bool fileOutput;        // a zip must go to a real file; the rest go to /dev/null
    bool vcdInput = false;  // the capture as a VCD rather than a session
};

const std::string kVantix = VANTIX_CLI_PATH;

const Job kJobs[] = {
    {"convert_vcd",
     [](const std::string& in, const std::string&) -> std::vector<std::string> {
         return {kVantix, "convert", in, "-o", "/dev/null", "-f", "vcd"};
     },
     [](const std::string& in, const std::string&) -> std::vector<std::string> {
         return {"sigrok-cli", "-i", in, "-O", "vcd", "-o", "/dev/null"};
     },
     false},
    {"convert_csv",
     [](const std::string& in, const std::string&) -> std::vector<std::string> {
         return {kVantix, "convert", in, "-o", "/dev/null", "-f", "csv"};
     },
     [](const std::string& in, const std::string&) -> std::vector<std::string> {
         return {"sigrok-cli", "-i", in, "-O", "csv", "-o", "/dev/null"};
     },
     false},
    {"convert_bin",
     [](const std::string& in, const std::string&) -> std::vector<std::string> {
         return {kVantix, "convert", in, "-o", "/dev/null", "-f", "bin"};
     },
     [](const std::string& in, const std::string&) -> std::vector<std::string> {
         return {"sigrok-cli", "-i", in, "-O", "binary", "-o", "/dev/null"};
     },
     false},
    {"convert_sr",
     [](const std::string& in, const std::string& out) -> std::vector<std::string> {
         return {kVantix, "convert", in, "-o", out, "-f", "sr"};
     },
     [](const std::string& in, const std::string& out) -> std::vector<std::string> {
         return {"sigrok-cli", "-i", in, "-o", out};
     },
     true},
    {"convert_from_vcd",
     [](const std::string& in, const std::string&) -> std::vector<std::string> {
         return {kVantix, "convert", in, "-o", "/dev/null", "-f", "bin"};
     },
     [](const std::string& in, const std::string&) -> std::vector<std::string> {
         return {"sigrok-cli", "-I", "vcd", "-i", in, "-O", "binary", "-o", "/dev/null"};
     },
     false, true},
    {"decode_uart",
     [](const std::string& in, const std::string&) -> std::vector<std::string> {
         return {kVantix, "decode", in, "-P", "uart:rx=CH1:baudrate=115200"};
     },
     [](const std::string& in, const std::string&) -> std::vector<std::string> {
         return {"sigrok-cli", "-i", in, "-P", "uart:rx=CH1:baudrate=115200"};
     },
     false},
};

void BM_BesideSigrokCli(benchmark::State& state, const Job& job, int64_t samples, bool peer) {
    const std::string in =
        capture(samples, job.vcdInput ? vantix::exporter::Format::Vcd : vantix::exporter::Format::Sigrok);
    if (in.empty()) {
        state.SkipWithError("cannot write the capture");
        return;
    }
    const std::string out = job.fileOutput ? in + ".out.sr" : "/dev/null";
    Run ours, theirs;
    for (auto _ : state) {
        ours = run(job.ours(in, out));
        if (!ours.ok) {
            state.SkipWithError("vantix failed");
            break;
        }
        state.SetIterationTime(ours.seconds);
    }
    state.counters["samples"] = static_cast<double>(samples);
    state.counters["ours_s"] = ours.seconds;
    state.counters["ours_rss_MiB"] = ours.peakMiB;
    if (peer && havePeer()) {
        theirs = run(job.peer(in, out));
        if (theirs.ok) {
            state.counters["sigrok_cli_s"] = theirs.seconds;
            state.counters["sigrok_cli_rss_MiB"] = theirs.peakMiB;
            state.counters["time_ratio"] = theirs.seconds / ours.seconds;  // above 1: we are faster
            state.counters["rss_ratio"] = ours.peakMiB / theirs.peakMiB;   // below 2: within twice
        }
    }
    if (job.fileOutput) fs::remove(out);
}

bool enabled(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0' && std::string(value) != "0";
}

const bool kRegistered = [] {
    std::vector<int64_t> sizes = {1'000'000, 10'000'000};
    if (enabled("VANTIX_BENCH_LARGE")) sizes.insert(sizes.end(), {100'000'000, 600'000'000});
    for (const int64_t n : sizes) {
        for (const Job& job : kJobs) {
            const std::string name = std::string("BM_BesideSigrokCli/") + job.name + "/" + std::to_string(n);
            benchmark::RegisterBenchmark(name.c_str(), BM_BesideSigrokCli, job, n, true)
                ->UseManualTime()
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond);
        }
    }
    if (enabled("VANTIX_BENCH_1G")) {
        benchmark::RegisterBenchmark("BM_BesideSigrokCli/convert_vcd/1000000000", BM_BesideSigrokCli,
                                     kJobs[0], int64_t{1'000'000'000}, false)
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

}  // namespace
