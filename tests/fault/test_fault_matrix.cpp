// SPDX-License-Identifier: MIT
// Every kind of transfer fault at sampled positions of the command line's whole run on the
// virtual instrument: a start-up, a capture with its readout, and a generator upload. Each faulted
// run must end (no crash, no hang) either exactly as the fault-free run did, or with a failure
// status and a message; never successfully with different data.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "common/protocol/Commands.h"
#include "tests/fault/FaultPositions.h"

namespace vantix::fault {
namespace {

namespace fs = std::filesystem;

// One step per status read, so a capture has ended at the first poll whatever the host's speed;
// and a test signal that changes in time (SPI at 1 MHz, 25 us a repetition, a whole number of them
// in a step), so a capture at another interval than the one asked for differs.
constexpr const char* kClock = "clock=step:1s,spi=1:2:3:1000000:A5";
// A faulted run that takes longer than this has hung (a fault-free one takes well under a second).
constexpr int kHangSeconds = 60;

std::string folder() {
    static const std::string path = [] {
        const fs::path p = fs::temp_directory_path() / ("vantix-fault-" + std::to_string(::getpid()));
        fs::create_directories(p);
        return p.string();
    }();
    return path;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// A wire trace (pcap of usbmon records, a submission and a completion per transfer): the number
// of transfers and every generator command frame that completed (what decides what is played).
struct Trace {
    uint64_t transfers = 0;
    uint64_t reads = 0;
    std::vector<std::string> sent;
};

bool generatorCommand(const std::string& frame) {
    if (frame.size() < cmd::kCommandWordBytes) return false;
    const auto word =
        static_cast<uint16_t>(static_cast<uint8_t>(frame[0]) | static_cast<uint8_t>(frame[1]) << 8);
    const int32_t code = cmd::codeOf(word);
    return cmd::moduleOf(word) != cmd::kConfigModule &&
           ((code >= cmd::kSetPatternLength && code <= cmd::kSetEndAddress) || code == cmd::kStartGeneration);
}

Trace readTrace(const std::string& path) {
    constexpr std::size_t kRecordHeader = 16;
    constexpr std::size_t kUsbmonHeader = 64;
    const std::string bytes = readFile(path);
    Trace t;
    std::string pending;  // the OUT submission's bytes, until its completion
    for (std::size_t at = 24; at + kRecordHeader + kUsbmonHeader <= bytes.size();) {
        uint32_t captured = 0;
        std::memcpy(&captured, bytes.data() + at + 8, 4);
        const char* usb = bytes.data() + at + kRecordHeader;
        const char event = usb[8];
        const bool out = (static_cast<uint8_t>(usb[10]) & 0x80) == 0;
        int32_t status = 0;
        std::memcpy(&status, usb + 28, 4);
        const std::string data(usb + kUsbmonHeader, captured - kUsbmonHeader);
        if (event == 'S') {
            ++t.transfers;
            if (!out) ++t.reads;
            pending = data;
        } else if (out && status == 0 && generatorCommand(pending)) {
            t.sent.push_back(pending);
        }
        at += kRecordHeader + captured;
    }
    return t;
}

struct Outcome {
    int exitCode = -1;  // 128 + signal when killed; 124 when it had to be stopped
    std::string err;
    std::string output;  // the file the command wrote, empty when none
    bool wroteFile = false;
    Trace trace;
};

std::string quoted(const std::string& s) {
    std::string out = "'";
    for (const char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Run vantix with the option list; `output` is the file the command is told to write, if any.
Outcome runVantix(const std::vector<std::string>& args, const std::string& faults,
                  const std::string& output) {
    if (!output.empty()) fs::remove(output);
    const std::string tracePath = folder() + "/trace.pcap";
    fs::remove(tracePath);
    const std::string options =
        std::string(kClock) + ",trace=" + tracePath + (faults.empty() ? "" : "," + faults);
    const std::string errPath = folder() + "/stderr";
    std::string command = "env -u VANTIX_KIT VANTIX_VIRTUAL=" + quoted(options) + " timeout -s KILL " +
                          std::to_string(kHangSeconds) + " " + quoted(VANTIX_CLI_PATH);
    for (const auto& a : args) command += " " + quoted(a);
    command += " >/dev/null 2>" + quoted(errPath) + " </dev/null";
    const int status = std::system(command.c_str());
    Outcome r;
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.err = readFile(errPath);
    r.wroteFile = !output.empty() && fs::exists(output);
    if (r.wroteFile) r.output = readFile(output);
    r.trace = readTrace(tracePath);
    return r;
}

struct Command {
    const char* name;
    std::vector<std::string> args;  // without the output
    const char* outputName;         // "" when the command writes no file
};

struct Case {
    Command command;
    const char* fault;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.command.name << " with " << c.fault << "=";
}

std::string caseName(const testing::TestParamInfo<Case>& info) {
    return std::string(info.param.command.name) + "_" + info.param.fault;
}

class FaultMatrix : public testing::TestWithParam<Case> {};

TEST_P(FaultMatrix, EndsAsTheFaultFreeRunOrFailsWithAMessage) {
    const Case& c = GetParam();
    const std::string output = *c.command.outputName ? folder() + "/" + c.command.outputName : "";
    std::vector<std::string> args = c.command.args;
    if (!output.empty()) args.insert(args.end(), {"-o", output});

    const Outcome clean = runVantix(args, "", output);
    ASSERT_EQ(clean.exitCode, 0) << clean.err;
    // short= counts replies, the others count transfers.
    const bool counted = std::string(c.fault) == "short";
    const uint64_t transfers = counted ? clean.trace.reads : clean.trace.transfers;
    ASSERT_GT(transfers, 10u);

    const auto tried = faultPositions(transfers);
    std::ostringstream shown;
    for (const uint64_t n : tried) shown << ' ' << n;
    std::cout << c.command.name << " makes " << transfers << (counted ? " reads; " : " transfers; ")
              << c.fault << "= at" << shown.str() << "\n";

    std::vector<std::string> wrongSuccess;
    for (const uint64_t n : tried) {
        const std::string at = std::string(c.fault) + "=" + std::to_string(n);
        const Outcome r = runVantix(args, at, output);
        ASSERT_NE(r.exitCode, 128 + 9) << at << ": killed after " << kHangSeconds << " s (hung)";
        ASSERT_LT(r.exitCode, 126) << at << ": ended by signal " << r.exitCode - 128 << "\n" << r.err;
        if (r.exitCode != 0) {
            EXPECT_FALSE(r.err.empty()) << at << ": failed with status " << r.exitCode << " and no message";
            EXPECT_NE(r.err.find("vantix: "), std::string::npos) << at << ": " << r.err;
            continue;
        }
        // What was read back must be what the fault-free run wrote; what was sent must have arrived.
        if (r.output != clean.output || r.trace.sent != clean.trace.sent) wrongSuccess.push_back(at);
    }
    std::string list;
    for (const auto& w : wrongSuccess) list += " " + w;
    EXPECT_TRUE(wrongSuccess.empty()) << "exit 0 with data that differs from the fault-free run at" << list;
}

// Another interval than the start-up's, so a 33 that did not take would show in the data.
const Command kCapture{"capture", {"capture", "--virtual", "-i", "100ns", "-f", "csv"}, "capture.csv"};
const Command kGenerate{"generate", {"generate", "--virtual", "-p", "CH1=0110;CH2=1;CH8=0101"}, ""};

INSTANTIATE_TEST_SUITE_P(Cli, FaultMatrix,
                         testing::Values(Case{kCapture, "fail"}, Case{kCapture, "unplug"},
                                         Case{kCapture, "mute"}, Case{kCapture, "short"},
                                         Case{kGenerate, "fail"}, Case{kGenerate, "unplug"},
                                         Case{kGenerate, "mute"}, Case{kGenerate, "short"}),
                         caseName);

}  // namespace
}  // namespace vantix::fault
