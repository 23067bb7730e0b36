// SPDX-License-Identifier: MIT
// The vantix program without an instrument: help, bad options, pattern errors and no device. None
// of these may get as far as the instrument, so they run with the USB kit that finds nothing.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/cli/CliRunner.h"

namespace vantix::cli::test {
namespace {

// Starts the vantix program with runVantix and judges it by its exit code, standard output and
// standard error. Help ends with 0 and an empty standard error, a missing instrument with 1, and a
// bad command, option or pattern with 2. The test of bad input uses lineCount to hold each refusal
// to one line; it counts newline characters, so text after the last newline does not add to the
// count.
int lineCount(const std::string& text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

TEST(CliProgram, HelpForTheProgramAndEachCommand) {
    const std::pair<std::vector<std::string>, const char*> cases[] = {
        {{"--help"}, "Usage: vantix COMMAND"},
        {{"help", "capture"}, "Usage: vantix capture"},
        {{"scan", "--help"}, "Usage: vantix scan"},
        {{"capture", "-h"}, "Usage: vantix capture"},
        {{"generate", "--help"}, "Usage: vantix generate"},
    };
    for (const auto& [args, usage] : cases) {
        const auto result = runVantix(args);
        EXPECT_EQ(result.exitCode, 0) << usage;
        // Only the beginning is compared, so the list of options below it can change without
        // touching this table.
        EXPECT_TRUE(result.out.starts_with(usage)) << result.out;
        EXPECT_EQ(result.err, "");
    }
    // The Japanese name has to come through as plain UTF-8, with its ASCII alternative beside it.
    EXPECT_NE(runVantix({"capture", "--help"}).out.find("折返しテスト  (or \"loopback\")"),
              std::string::npos);
}

TEST(CliProgram, NoInstrumentIsReportedByNameAndNumber) {
    // generate gets a pattern because without one it ends with status 2 and does not reach the
    // search for an instrument.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"scan"}, {"capture", "-o", tempPath("none.sr")}, {"generate", "-p", "CH1=01"}}) {
        const auto result = runVantix(args);
        EXPECT_EQ(result.exitCode, 1) << args[0];
        EXPECT_EQ(
            result.err,
            "vantix: OpenUSB: no instrument found (result 33, VANTIX_ERR_NO_DEVICE); check the USB cable, "
            "or use the virtual instrument with --virtual\n");
        EXPECT_EQ(result.out, "");
    }
}

TEST(CliProgram, BadOptionsAndPatternsEndWithStatus2AndOneLine) {
    const std::string patternFile = tempPath("bad.pattern");
    // The unnamed stream closes at the end of this statement, so the text is on disk before the
    // program reads it. The fault sits in the third line to show that the reported number counts
    // lines of the file.
    std::ofstream(patternFile) << "CH1=0101\nCH2=1010\nCH3=0a\n";
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{}, "Usage: vantix COMMAND"},
        {{"frobnicate"}, "unknown command 'frobnicate'"},
        {{"capture", "--bogus"}, "unknown option '--bogus' (see vantix capture --help)"},
        {{"capture", "--interval"}, "option --interval needs a value (INTERVAL)"},
        {{"capture", "--interval", "7ns"}, "--interval: '7ns' is not one of 5ns, 10ns"},
        {{"capture", "-o", "x.bin"}, "cannot tell the format of 'x.bin'; name it with --format"},
        {{"capture", "--format", "sr"}, "--format sr needs an output file (-o FILE)"},
        {{"capture", "-o", "x.sr", "--format", "wav"}, "--format: unknown format 'wav'"},
        {{"capture", "--channels", "0=A"}, "--channels: '0=A' is not CHANNEL=NAME"},
        {{"capture", "--range", "9:3"}, "--range: '9:3' is not FIRST:END"},
        {{"capture", "--analyzer", "5"}, "--analyzer: '5' is not a number 1..4"},
        {{"capture", "--mode", "1GHz"}, "--mode: unknown mode '1GHz'"},
        {{"capture", "--virtual=abc"}, "--virtual: TYPE must be a model's DeviceType 1..9, not 'abc'"},
        {{"scan", "--virtual=99"}, "--virtual: TYPE must be a model's DeviceType 1..9, not '99'"},
        {{"capture", "extra"}, "unexpected argument 'extra'"},
        {{"scan", "--interval=5ns"}, "unknown option '--interval'"},
        {{"generate"}, "give the pattern with either --pattern or --pattern-file"},
        {{"generate", "-p", "CH1=1", "--once", "--continuous"}, "--once and --continuous exclude each other"},
        {{"generate", "-p", "CH1=1", "--duration", "5s"}, "--duration needs --continuous"},
        {{"generate", "-p", "CH1=1", "--length", "100"}, "--length: 100 is not 32, 64, 128 or 256"},
        {{"generate", "-p", "CH1=1", "--length", "64", "--end", "9"}, "--length and --start/--end exclude"},
        {{"generate", "-p", "CH1=1", "--interval", "5ns"}, "--interval: '5ns' is not one of 10ns"},
        {{"generate", "-p", "CH1=01;CHx=1"},
         "pattern line 2: 'CHx=1': no channel number CH1..CH32 after the first two characters"},
        {{"generate", "-p", "CH33=1"}, "pattern line 1: 'CH33=1': no channel number CH1..CH32"},
        {{"generate", "-p", "CH1=01 1"}, "pattern line 1: 'CH1=01 1': ' ' at bit 3 is not 0 or 1"},
        {{"generate", "-P", patternFile}, "pattern line 3: 'CH3=0a': 'a' at bit 2 is not 0 or 1"},
    };
    for (const auto& [args, reason] : cases) {
        const auto result = runVantix(args);
        EXPECT_EQ(result.exitCode, 2) << reason;
        // The rows leave out the program's prefix and in places the tail of the message, so the
        // reason is searched for and not compared whole.
        EXPECT_NE(result.err.find(reason), std::string::npos) << result.err;
        // Without arguments the program answers with its usage text, so the prefix and the
        // one-line rule are checked for the other rows only.
        if (!args.empty()) {
            EXPECT_EQ(lineCount(result.err), 1) << result.err;
            EXPECT_TRUE(result.err.starts_with("vantix: ")) << result.err;
        }
    }
    // The file has to stay until the loop is done, since the last row has the program read it.
    std::remove(patternFile.c_str());
}

}  // namespace
}  // namespace vantix::cli::test
