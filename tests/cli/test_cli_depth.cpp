// SPDX-License-Identifier: MIT
// How much a capture holds: --samples and --time choose the circuit mode and the interval, or end
// with status 2 naming the deepest mode and what it holds.
#include <gtest/gtest.h>

#include <array>

#include "tests/cli/CliRunner.h"

namespace vantix::cli::test {
namespace {

// Both tests pass this as the run's environment: VANTIX_VIRTUAL sets up the virtual instrument
// with a stepped clock, so no hardware is needed.
RunOptions onVirtual() {
    return {{{"VANTIX_VIRTUAL", "clock=step:1s"}}, 0, ""};
}

TEST(CliDepth, SamplesAndTimeChooseTheModeAndInterval) {
    struct Case {
        std::vector<std::string> args;
        std::string expected;  // in the --json line: the analyzer's samples, the period and what was written
    };
    // 1000 samples fit the 32638 of the first mode, while 40000 do not and move the capture to one
    // holding 262014. For --time the interval gives way as well: 10 ms at 5 ns would be 2000000
    // samples, and 262014 samples cover it only from about 38 ns up, so 50 ns is expected, with
    // 200000 written. A given -i is kept: 10 us at 25 ns is 400 samples.
    const std::array<Case, 6> cases = {{
        {{"--virtual", "--samples", "1000"}, R"("samples":32638,"first":0,"written":1000,"period_ns":5,)"},
        {{"--virtual", "--samples", "40000"}, R"("samples":262014,"first":0,"written":40000,"period_ns":5,)"},
        // Sixteen channels sample at 10 ns at the finest.
        {{"--virtual", "--samples", "40000", "-c", "16=D"},
         R"("channels":16,"samples":262015,"first":0,"written":40000,"period_ns":10,)"},
        {{"--virtual", "--time", "10ms"}, R"("samples":262014,"first":0,"written":200000,"period_ns":50,)"},
        {{"--virtual", "--time", "10us", "-i", "25ns"},
         R"("samples":32638,"first":0,"written":400,"period_ns":25,)"},
        {{"--virtual=6", "--samples", "2000"}, R"("samples":2048,"first":0,"written":2000,"period_ns":10,)"},
    }};
    for (const auto& c : cases) {
        std::vector<std::string> args = {"capture", "--json", "-o", "/dev/null", "-f", "sr"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto result = runVantix(args, onVirtual());
        ASSERT_EQ(result.exitCode, 0) << c.args[1] << " " << c.args[2] << ": " << result.err;
        // The fragment must appear as one piece, so the order of the keys counts too. Its closing
        // comma keeps a period of 5 from matching 50.
        EXPECT_NE(result.out.find(c.expected), std::string::npos) << result.out;
    }
}

TEST(CliDepth, MoreThanAnyModeHoldsIsAUsageErrorNamingTheDeepest) {
    // The mode's name says 256Kbit, yet 262144 samples are refused because it holds 262014. At 5
    // ns that is 1.31007 ms, far below the 10 ms asked for. The 200 ms case gives no interval and
    // is already measured at the coarsest, so its message offers no coarser one. With --mode
    // given, the limit is that mode's own 1024 samples.
    const std::array<std::pair<std::vector<std::string>, std::string>, 5> cases = {{
        {{"--samples", "262144", "-i", "5ns"},
         "vantix: --samples asks for 262144 samples, but the deepest circuit mode of the KV-340, \"200MHz "
         "8ch "
         "256Kbit\", holds 262014 samples\n"},
        {{"--time", "10ms", "-i", "5ns"},
         "vantix: --time asks for 10 ms (2000000 samples at 5 ns), but the deepest circuit mode of the "
         "KV-340, "
         "\"200MHz 8ch 256Kbit\", holds 262014 samples (1.31007 ms at 5 ns); a coarser --interval, or "
         "--interval auto, holds more time\n"},
        {{"--time", "200ms"},
         "vantix: --time asks for 200 ms (400000 samples at 500 ns), but the deepest circuit mode of the "
         "KV-340, \"100MHz 16ch 256Kbit\", holds 262015 samples (131.007 ms at 500 ns) at its coarsest "
         "interval\n"},
        {{"--samples", "10", "-C", "16", "-i", "5ns"},
         "vantix: no circuit mode of the KV-340 samples 16 channels at 5 ns (a coarser --interval, or "
         "--interval auto)\n"},
        {{"--samples", "3000", "--mode", "loopback"},
         "vantix: --samples/--time/--range ask for 3000 samples, but analyzer 1 of mode \"折返しテスト\" "
         "holds "
         "1024\n"},
    }};
    for (const auto& [extra, message] : cases) {
        std::vector<std::string> args = {"capture", "--virtual", "-o", "/dev/null", "-f", "sr"};
        args.insert(args.end(), extra.begin(), extra.end());
        const auto result = runVantix(args, onVirtual());
        EXPECT_EQ(result.exitCode, 2) << extra[0] << " " << extra[1];
        // The whole of standard error is compared, so a further warning or a changed word fails
        // the case.
        EXPECT_EQ(result.err, message);
    }
}

}  // namespace
}  // namespace vantix::cli::test
