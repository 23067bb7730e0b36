// SPDX-License-Identifier: MIT
// Both front ends on the virtual instrument send, byte for byte, the command frames they sent before
// they shared the session: a start-up, a capture with its readout, and a continuous generation.
// The recorded frames are in traces/; the circuit's configuration data is kept as a count and a hash.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/cli/CliRunner.h"

namespace vantix::cli::test {
namespace {

// The summary the recorded files hold: "config COUNT HASH", then every other OUT frame in hex.
std::string summary(const std::string& pcapPath, bool withoutStatusReads) {
    std::istringstream lines(
        shell("tshark -r '" + pcapPath +
              "' -T fields -e usb.urb_type -e usb.endpoint_address -e usb.capdata 2>/dev/null"));
    std::string line, frames;
    uint64_t count = 0;
    uint64_t hash = 0xcbf29ce484222325u;  // FNV-1a over the configuration frames' hex text
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string type, endpoint, hex;
        fields >> type >> endpoint >> hex;
        if (type != "'S'" || (endpoint != "0x02" && endpoint != "0x06")) continue;
        std::erase(hex, ':');
        if (hex.size() < 4) continue;
        const unsigned word =
            static_cast<unsigned>(std::stoul(hex.substr(2, 2) + hex.substr(0, 2), nullptr, 16));
        const unsigned module = word >> 12, code = word & 0xFFF;
        if (module == 0 && (code == 242 || code == 243 || code == 244 || code == 246)) {
            ++count;
            for (char c : hex) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3u;
            continue;
        }
        if (withoutStatusReads && code == 48) continue;
        frames += hex + "\n";
    }
    char head[64];
    std::snprintf(head, sizeof head, "config %llu %016llx\n", static_cast<unsigned long long>(count),
                  static_cast<unsigned long long>(hash));
    return head + frames;
}

std::string recorded(const std::string& name) {
    std::ifstream in(std::string(VANTIX_TRACES_DIR) + "/" + name);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(FrontEndTraces, CommandLineCaptureAndContinuousGeneration) {
    if (!haveTool("tshark")) GTEST_SKIP() << "tshark is not installed";
    const struct {
        std::vector<std::string> args;
        const char* file;
    } cases[] = {
        {{"capture", "--virtual", "-o", tempPath("trace.sr")}, "capture.txt"},
        {{"generate", "--virtual", "-p", "CH1=0101;CH2=1010;CH3=00001", "--continuous", "--duration",
          "300ms"},
         "generate-continuous.txt"},
    };
    for (const auto& c : cases) {
        const std::string trace = tempPath("front-end.pcap");
        const auto result = runVantix(c.args, {{{"VANTIX_VIRTUAL", "clock=step:1s,trace=" + trace}}, 0, ""});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(summary(trace, false), recorded(c.file)) << c.file;
        std::filesystem::remove(trace);
    }
    std::filesystem::remove(tempPath("trace.sr"));
}

// The application's start-up, a continuous loopback generation and its capture; the number of
// status reads depends on the window's timers, so they are left out.
TEST(FrontEndTraces, ApplicationStartUpGenerationAndCapture) {
    if (!haveTool("tshark")) GTEST_SKIP() << "tshark is not installed";
    const std::string trace = tempPath("app.pcap");
    const std::string picture = tempPath("app.png");
    const std::string command = "QT_QPA_PLATFORM=offscreen VANTIX_VIRTUAL=clock=step:50ms,trace=" + trace +
                                " '" VANTIX_APP_PATH "' --virtual=7 --screenshot " + picture +
                                " --screenshot-capture >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(summary(trace, true), recorded("app-loopback.txt"));
    std::filesystem::remove(trace);
    std::filesystem::remove(picture);
}

}  // namespace
}  // namespace vantix::cli::test
