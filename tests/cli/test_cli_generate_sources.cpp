// SPDX-License-Identifier: MIT
// vantix generate with --signal and --from on the virtual instrument: the file a dry run writes,
// the loopback check that passes and the one that finds a difference, and the refusals.
#include <gtest/gtest.h>

#include <filesystem>

#include "export/SigrokSessionReader.h"
#include "tests/cli/CliRunner.h"

namespace vantix::cli::test {
namespace {

// The argument is the whole value of VANTIX_VIRTUAL, so a test that adds a setting such as uart=
// must repeat the clock setting.
RunOptions onVirtual(const std::string& options = "clock=step:1s") {
    return {{{"VANTIX_VIRTUAL", options}}, 0, ""};
}

// Channels count from 0 here and from 1 on the command line: CH3 is channel 2.
bool level(const capture::LogicCapture& c, int64_t i, int channel) {
    return (capture::sampleWord(c, i) >> channel) & 1u;
}

TEST(CliGenerateSources, DryRunWritesWhatWouldPlayAndReplaysIt) {
    const std::string file = tempPath("pattern.sr");
    const auto built =
        runVantix({"generate", "--virtual", "--mode", "generator 8ch 32Kbit", "-s", "CH1=clock:1MHz", "-s",
                   "CH2=uart:115200:Hello\\r\\n", "-s", "CH3..CH6=counter", "--dry-run", "-o", file},
                  onVirtual());
    ASSERT_EQ(built.exitCode, 0) << built.err;
    EXPECT_EQ(built.out.substr(0, built.out.find('\n')),
              "interval 25 ns: 25,760 words (644 \xC2\xB5s) played, addresses 0..6439; content 25,694 of "
              "32,768 words");
    std::string error;
    const auto capture = exporter::readSigrokSession(file, error);
    ASSERT_TRUE(capture) << error;
    EXPECT_EQ(capture->sampleRateHz, 40'000'000u);
    EXPECT_EQ(capture->sampleCount, 25760);
    for (int64_t i = 0; i < 400; ++i) {
        EXPECT_EQ(level(*capture, i, 0), i % 40 < 20) << i;
        EXPECT_EQ(level(*capture, i, 2), i % 2 == 1) << i;
    }

    // The file replayed at 50 ns: every other sample of the range.
    const std::string replayed = tempPath("replayed.sr");
    const auto replay = runVantix({"generate", "--virtual", "--mode", "generator 8ch 32Kbit", "--from", file,
                                   "--range", "100:900", "-i", "50ns", "--dry-run", "-o", replayed},
                                  onVirtual());
    ASSERT_EQ(replay.exitCode, 0) << replay.err;
    const auto again = exporter::readSigrokSession(replayed, error);
    ASSERT_TRUE(again) << error;
    EXPECT_EQ(again->sampleRateHz, 20'000'000u);
    for (int64_t j = 0; j < 400; ++j) {
        for (int c = 0; c < 6; ++c)
            ASSERT_EQ(level(*again, j, c), level(*capture, 100 + 2 * j, c)) << j << " " << c;
    }
    // The same range from a VCD of the file plays the same.
    const std::string vcd = tempPath("replay-from.vcd");
    ASSERT_EQ(runVantix({"convert", file, "-o", vcd}).exitCode, 0);
    const auto fromVcd = runVantix({"generate", "--virtual", "--mode", "generator 8ch 32Kbit", "--from", vcd,
                                    "--range", "100:900", "-i", "50ns", "--dry-run", "-o", replayed},
                                   onVirtual());
    ASSERT_EQ(fromVcd.exitCode, 0) << fromVcd.err;
    const auto viaVcd = exporter::readSigrokSession(replayed, error);
    ASSERT_TRUE(viaVcd) << error;
    EXPECT_EQ(viaVcd->data, again->data);
    std::filesystem::remove(vcd);
    // A capture source picks channels and a range of the file; other sources drive the rest.
    const auto picked = runVantix(
        {"generate", "--virtual", "--mode", "generator 8ch 32Kbit", "--from", file, "-s",
         "CH1..CH2=capture:100:900", "-s", "CH3=const:1", "-i", "50ns", "--dry-run", "-o", replayed},
        onVirtual());
    ASSERT_EQ(picked.exitCode, 0) << picked.err;
    const auto some = exporter::readSigrokSession(replayed, error);
    ASSERT_TRUE(some) << error;
    for (int64_t j = 0; j < 400; ++j) {
        ASSERT_EQ(level(*some, j, 0), level(*capture, 100 + 2 * j, 0)) << j;
        ASSERT_TRUE(level(*some, j, 2)) << j;
        ASSERT_FALSE(level(*some, j, 3)) << j;
    }
    std::filesystem::remove(file);
    std::filesystem::remove(replayed);
}

TEST(CliGenerateSources, VerifyReadsTheLoopbackBackAndFindsADifference) {
    // Three protocols share one pattern on separate channels. Both runs use these same arguments
    // and differ only in the environment, so the second result comes from the instrument and not
    // from the request.
    const std::vector<std::string> args = {"generate", "--virtual",
                                           "--mode",   "loopback",
                                           "--signal", "CH1..CH3=spi:1MHz:A55A:mode=3",
                                           "--signal", "CH4..CH5=i2c:1MHz:50:W:0102",
                                           "--signal", "CH6=uart:1M:8E1:Hi",
                                           "--verify"};
    const auto good = runVantix(args, onVirtual());
    EXPECT_EQ(good.exitCode, 0) << good.out << good.err;
    EXPECT_NE(good.out.find("verify: CH1..CH3 spi 1 MHz mode 3: decoded as sent (A5 5A)"), std::string::npos)
        << good.out;
    EXPECT_NE(good.out.find("decoded as sent (Address write: 50 Data write: 01 Data write: 02)"),
              std::string::npos)
        << good.out;
    // The virtual instrument's own UART on CH6 replaces the loopback there.
    const auto bad = runVantix(args, onVirtual("clock=step:1s,uart=6:1000000:Ho"));
    // A difference found by the check ends with 1, which keeps it apart from the usage errors' 2.
    // The expected text stops before the sample number, so the place of the first difference is
    // left open.
    EXPECT_EQ(bad.exitCode, 1) << bad.out << bad.err;
    EXPECT_NE(bad.out.find("verify: the capture differs from the pattern: CH6 at capture sample"),
              std::string::npos)
        << bad.out;
}

// An address-range generator's addresses count uploaded words: four samples each on a wide board,
// two on a narrow one. An end address in samples played the pattern and what followed it.
TEST(CliGenerateSources, AddressRangeGeneratorsPlayJustThePatternOnEitherBoard) {
    for (const auto& [board, addresses] :
         {std::pair{"wide", "addresses 0..34"}, {"narrow", "addresses 0..69"}}) {
        const auto r = runVantix({"generate", "--virtual", "--mode", "generator 8ch 32Kbit", "-s",
                                  "CH1=uart:1M:A", "-i", "100ns", "--verify"},
                                 onVirtual(std::string("clock=step:1s,board=") + board));
        EXPECT_EQ(r.exitCode, 0) << board << ": " << r.out << r.err;
        EXPECT_NE(r.out.find(addresses), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("verify: CH1 uart 1000000 Bd 8N1: decoded as sent (41)"), std::string::npos)
            << r.out;
    }
}

TEST(CliGenerateSources, RefusalsAreUsageErrorsWithTheReason) {
    // In the first case no --mode is given and the generator used holds 256 words. The text is the
    // one the dry run fits at 25 ns in 25,694 words, or 642.35 µs; at 500 ns that rounds up to
    // 1,285 words, still too many. The other cases are refused for what the options say: a missing
    // value, a missing partner, or two that exclude each other.
    const struct {
        std::vector<std::string> args;
        std::string error;
    } cases[] = {
        {{"-s", "CH2=uart:115200:Hello\\r\\n"},
         "vantix: no output interval fits: the pattern needs 1,285 words at 500 ns (642.5 \xC2\xB5s); "
         "generator 1 "
         "holds 256\n"},
        {{"-s", "CH9=clock:1MHz"}, "vantix: CH9 is beyond generator 1's 8 channels\n"},
        {{"-s", "CH1=clock"}, "vantix: --signal CH1=clock: clock: give a frequency, e.g. clock:1MHz\n"},
        {{"-s", "CH1=clock:1MHz", "--dry-run"}, "vantix: --dry-run needs --output FILE\n"},
        {{"-p", "CH1=01", "-i", "auto"}, "vantix: --interval auto needs --signal or --from\n"},
        {{"-s", "CH1=clock:1MHz", "-p", "CH2=01"},
         "vantix: --signal/--from and --pattern/--pattern-file exclude each other\n"},
        {{"-p", "CH1=01", "--range", "0:10"}, "vantix: --range needs --from\n"},
        {{"-s", "CH1..CH2=capture"}, "vantix: a capture source needs --from FILE.sr\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"generate", "--virtual"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto r = runVantix(args, onVirtual());
        // The label reads the first two arguments, so a new case needs at least two.
        EXPECT_EQ(r.exitCode, 2) << c.args.front() << " " << c.args.at(1);
        EXPECT_EQ(r.err, c.error);
    }
}

}  // namespace
}  // namespace vantix::cli::test
