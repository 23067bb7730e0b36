// SPDX-License-Identifier: MIT
// The wire trace: a pcap file in the usbmon format that tshark reads back byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "common/protocol/Commands.h"
#include "tests/virtual/KitHost.h"

namespace vantix::virt {
namespace {

std::string run(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
        pclose(pipe);
    }
    return out;
}

TEST(VirtualTrace, TsharkReadsCommandFramesAndReplies) {
    if (std::system("command -v tshark >/dev/null 2>&1") != 0) GTEST_SKIP() << "tshark is not installed";
    const auto path =
        std::filesystem::temp_directory_path() / ("vantix-trace-" + std::to_string(getpid()) + ".pcap");
    ASSERT_TRUE(configure("hwinfo=0x00020000,trace=" + path.string()));
    {
        test::KitHost host;
        host.send(5, cmd::kSetOutputInterval, {113, 0});
        host.read(0, cmd::kReadHardwareInfo, 8);
    }
    ASSERT_TRUE(configure(""));  // closes the trace
    std::string out =
        run("tshark -r '" + path.string() + "' -T fields -e usb.endpoint_address -e usb.capdata 2>/dev/null");
    std::filesystem::remove(path);
    std::erase(out, ':');
    EXPECT_NE(out.find("0x02\ta1507100000000000000"), std::string::npos) << out;  // command frame
    EXPECT_NE(out.find("0x02\te100"), std::string::npos) << out;                  // the request
    EXPECT_NE(out.find("0x85\t0000020000000000"), std::string::npos) << out;      // its reply
}

// A trace that cannot be written says so once and leaves the device working.
TEST(VirtualTrace, UnwritableTraceIsReportedOnce) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    testing::internal::CaptureStderr();
    ASSERT_TRUE(configure("hwinfo=0x00020000,trace=/dev/full"));
    {
        test::KitHost host;
        for (int i = 0; i < 3; ++i) EXPECT_TRUE(host.read(0, cmd::kReadHardwareInfo, 8));
    }
    ASSERT_TRUE(configure(""));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("/dev/full"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

}  // namespace
}  // namespace vantix::virt
