// SPDX-License-Identifier: MIT
// The command line's option parsers and value parsers, and the escaping of text shown on the terminal.
#include <gtest/gtest.h>

#include <array>

#include "cli/Options.h"
#include "common/TerminalText.h"

namespace vantix::cli {
namespace {

// Checks the command line's text handling by calling the parsers directly, without starting the
// program. The option tests give parseOptions a table of specs and an argument list, then look at
// the result, or at the error text when it refuses. The value parsers turn one string into a
// number, a list or a range, with an empty result for a refusal, so a bad value cannot pass for
// zero. The last test compares terminalText with exact escaped strings. No state is shared between
// tests.
TEST(CliOptions, ParsesLongShortAndOptionalValues) {
    constexpr std::array<OptionSpec, 4> specs = {{{"virtual", 0, Value::Optional, "TYPE", ""},
                                                  {"output", 'o', Value::Required, "FILE", ""},
                                                  {"once", 0, Value::None, "", ""},
                                                  {"interval", 'i', Value::Required, "I", ""}}};
    // The same string serves every call below, so each refusal has to replace the reason left by
    // the one before it.
    std::string error;
    const std::vector<std::string> args = {"--virtual", "-o",     "a.sr", "--interval=5ns",
                                           "-ifoo",     "--once", "x"};
    const auto parsed = parseOptions(specs, args, &error);
    ASSERT_TRUE(parsed) << error;
    // --virtual stands without a value here: get gives the empty string, and the -o after it is
    // still read as an option.
    EXPECT_EQ(parsed->get("virtual"), "");
    EXPECT_EQ(parsed->get("output"), "a.sr");
    // The value is kept as plain text; foo is no interval, and refusing it is left to the value
    // parsers.
    EXPECT_EQ(parsed->get("interval"), "foo");  // the last one counts
    EXPECT_TRUE(parsed->has("once"));
    EXPECT_EQ(parsed->positional, std::vector<std::string>{"x"});

    // The word in brackets in a reason comes from the spec's fourth field, FILE for -o.
    const std::pair<std::vector<std::string>, const char*> bad[] = {
        {{"--once=1"}, "option --once takes no value"},
        {{"-o"}, "option -o needs a value (FILE)"},
        {{"--nope"}, "unknown option '--nope'"},
        {{"-x"}, "unknown option '-x'"},
    };
    for (const auto& [badArgs, reason] : bad) {
        EXPECT_FALSE(parseOptions(specs, badArgs, &error));
        EXPECT_EQ(error, reason);
    }
}

TEST(CliOptions, ValueParsers) {
    EXPECT_EQ(parseDurationMs("200ms"), 200);
    EXPECT_EQ(parseDurationMs("5s"), 5000);
    EXPECT_EQ(parseDurationMs("2"), 2000);
    EXPECT_EQ(parseDurationMs("2m"), 120000);
    EXPECT_EQ(parseDurationMs("5 parsecs"), std::nullopt);
    EXPECT_EQ(parseDurationMs("-1s"), std::nullopt);
    EXPECT_EQ(parsePeriodNs("5ns"), 5);
    EXPECT_EQ(parsePeriodNs("5nS"), 5);
    EXPECT_EQ(parsePeriodNs("1us"), 1000);
    EXPECT_EQ(parsePeriodNs("5"), std::nullopt);
    EXPECT_EQ(parsePeriodNs("0ns"), std::nullopt);

    std::string error;
    EXPECT_EQ(parseChannelNames("1=CLK,3=DATA", &error), (std::vector<std::string>{"CLK", "", "DATA"}));
    EXPECT_EQ(parseChannelNames("64=LAST", &error)->back(), "LAST");  // a session file's 64 channels
    for (const char* bad : {"0=A", "65=A", "CLK", "2=", "1=A,,2=B"}) {
        EXPECT_FALSE(parseChannelNames(bad, &error)) << bad;
        EXPECT_TRUE(error.starts_with("--channels")) << error;
    }

    const auto range = parseSampleRange("10:20");
    ASSERT_TRUE(range);
    EXPECT_EQ(range->first, 10);
    EXPECT_EQ(range->end, 20);
    EXPECT_EQ(parseSampleRange(":5")->end, 5);
    EXPECT_EQ(parseSampleRange("7:")->end, -1);
    for (const char* bad : {"5", "5:5", "9:3", "a:b", "-1:4"}) EXPECT_FALSE(parseSampleRange(bad)) << bad;
}

}  // namespace
}  // namespace vantix::cli

namespace vantix::cli {
namespace {

TEST(CliOptions, BundlesShortOptionsAndKeepsRepeats) {
    constexpr OptionSpec specs[] = {{"verbose", 'v', Value::None, "", ""},
                                    {"help", 'h', Value::None, "", ""},
                                    {"width", 'w', Value::Required, "N", ""},
                                    {"protocol-decoder", 'P', Value::Required, "SPEC", ""}};
    std::string error;
    // In -vw40 the v takes no value, so reading goes on to w, which takes the rest, 40, as its
    // value.
    const std::vector<std::string> args = {"-vh", "-vw40", "-P", "uart:rx=CH1", "-Pspi:clk=CH3"};
    const auto parsed = parseOptions(specs, args, &error);
    ASSERT_TRUE(parsed) << error;
    EXPECT_TRUE(parsed->has("verbose") && parsed->has("help"));
    EXPECT_EQ(parsed->get("width"), "40");
    EXPECT_EQ(parsed->all("protocol-decoder"), (std::vector<std::string>{"uart:rx=CH1", "spi:clk=CH3"}));
    const std::vector<std::string> bad = {"-vx"};
    // The v is valid, so the reason names the letter that failed and not the whole bundle.
    EXPECT_FALSE(parseOptions(specs, bad, &error));
    EXPECT_EQ(error, "unknown option '-x'");
}

TEST(CliOptions, TimeLengths) {
    // The type is 64 bits wide because 2s is already 2'000'000'000 ns, close to the 32-bit limit
    // of 2'147'483'647.
    const std::pair<const char*, std::optional<int64_t>> cases[] = {
        {"10ns", 10},        {"250us", 250'000},   {"1ms", 1'000'000},     {"2s", 2'000'000'000},
        {"5", std::nullopt}, {"1h", std::nullopt}, {"-1ns", std::nullopt}, {"", std::nullopt},
    };
    for (const auto& [text, ns] : cases) EXPECT_EQ(parseTimeNs(text), ns) << text;
}

// Whatever a file holds, what reaches the terminal cannot drive it: C0 and C1 controls, DEL and bytes
// that are not well-formed UTF-8 are escaped byte by byte; text in any script is kept.
TEST(TerminalText, EscapesControlsAndBrokenUtf8AndKeepsTheRest) {
    // The strings are built from literals that end at the first zero byte, so a row with a zero
    // byte inside would need an explicit length.
    const std::pair<std::string, std::string> cases[] = {
        {"CLK", "CLK"},
        {"a\x1b[2Jb\n", "a\\x1B[2Jb\\x0A"},
        {"\x7f\t", "\\x7F\\x09"},
        {"\xc2\x9b[m", "\\xC2\\x9B[m"},  // C1 CSI written in UTF-8
        {"\x9b[m", "\\x9B[m"},           // and as a bare byte
        {"\xc2\xa0\xe3\x83\x87\xf0\x9f\x98\x80",
         "\xc2\xa0\xe3\x83\x87\xf0\x9f\x98\x80"},      // NBSP, デ, an emoji
        {"\xe3\x83", "\\xE3\\x83"},                    // cut short
        {"\xc0\xaf", "\\xC0\\xAF"},                    // overlong '/'
        {"\xed\xa0\x80", "\\xED\\xA0\\x80"},           // a surrogate
        {"\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},  // beyond U+10FFFF
        {"\xff", "\\xFF"},
    };
    for (const auto& [text, shown] : cases) EXPECT_EQ(terminalText(text), shown) << shown;
}

}  // namespace
}  // namespace vantix::cli
