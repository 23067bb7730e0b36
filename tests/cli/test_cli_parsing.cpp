// The command line's parsers: the pattern text as the application reads it, and option values.
#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "Options.h"
#include "Pattern.h"

namespace vantix::cli {
namespace {

using Slot = std::unique_ptr<uint8_t[][VANTIX_SAMPLES_PER_CHANNEL]>;

std::string row(const Slot& slot, int channel, int count) {
    std::string bits;
    for (int i = 0; i < count; ++i) bits += slot[channel][i] == 255 ? '1' : slot[channel][i] == 0 ? '0' : '?';
    return bits;
}

TEST(CliPattern, StoresEachLinesBitsOnItsChannel) {
    struct Case {
        std::vector<std::string> lines;
        int channel;  // 0-based channel to look at
        std::string bits;
    } cases[] = {
        {{"CH1=0101", "CH2=1010", "CH3=00001"}, 2, "000010"},
        {{"CH1=0101", "CH2=1010", "CH3=00001"}, 1, "101000"},
        {{"XY2=11"}, 1, "110000"},              // characters 1 and 2 are not examined
        {{"CH1=1111", "CH1=00"}, 0, "001100"},  // a later line overwrites only what it covers
        {{"CH1=", "", "CH9=1"}, 8, "100000"},   // empty bits and empty lines are accepted
    };
    for (const auto& c : cases) {
        Slot slot(new uint8_t[VANTIX_CHANNELS][VANTIX_SAMPLES_PER_CHANNEL]());
        PatternLengths lengths{};
        const auto error = parsePattern(c.lines, slot.get(), &lengths);
        ASSERT_FALSE(error) << error->reason;
        EXPECT_EQ(row(slot, c.channel, 6), c.bits) << c.lines.front();
    }
}

TEST(CliPattern, ErrorsNameTheLineAndTheFault) {
    struct Case {
        std::vector<std::string> lines;
        int line;
        const char* reason;
    } cases[] = {
        {{"CH0=1"}, 1, "channel number 1..9"},
        {{"CH1=01", "CHx=1"}, 2, "'CHx=1': the third character must be the channel number"},
        {{"C1"}, 1, "channel number"},
        {{"CH1=01 1"}, 1, "' ' at bit 3 is not 0 or 1"},
        {{"CH1 = 01"}, 1, "' ' at bit 1"},
        {{"CH2:11"}, 1, "'C' at bit 1"},   // without '=' the whole line is the bits
        {{"CH4=1=0"}, 1, "'=' at bit 2"},  // the bits follow the first '=' only
    };
    for (const auto& c : cases) {
        Slot slot(new uint8_t[VANTIX_CHANNELS][VANTIX_SAMPLES_PER_CHANNEL]());
        const auto error = parsePattern(c.lines, slot.get(), nullptr);
        ASSERT_TRUE(error) << c.lines.back();
        EXPECT_EQ(error->line, c.line);
        EXPECT_NE(error->reason.find(c.reason), std::string::npos) << error->reason;
    }
    Slot slot(new uint8_t[VANTIX_CHANNELS][VANTIX_SAMPLES_PER_CHANNEL]());
    const auto tooLong =
        parsePattern({"CH1=" + std::string(VANTIX_SAMPLES_PER_CHANNEL + 1, '1')}, slot.get(), nullptr);
    ASSERT_TRUE(tooLong);
    EXPECT_NE(tooLong->reason.find("more than 262144 bits"), std::string::npos);
}

TEST(CliPattern, LinesFromTheOptionAndFromAFile) {
    EXPECT_EQ(patternLinesFromOption("CH1=01; CH2=10 ;CH3=1"),
              (std::vector<std::string>{"CH1=01", "CH2=10", "CH3=1"}));
    EXPECT_EQ(patternLinesFromFile("CH1=01\r\n\nCH2=1\n"), (std::vector<std::string>{"CH1=01", "", "CH2=1"}));
    EXPECT_EQ(patternLinesFromFile(""), std::vector<std::string>{});
}

TEST(CliOptions, ParsesLongShortAndOptionalValues) {
    constexpr std::array<OptionSpec, 4> specs = {{{"virtual", 0, Value::Optional, "TYPE", ""},
                                                  {"output", 'o', Value::Required, "FILE", ""},
                                                  {"once", 0, Value::None, "", ""},
                                                  {"interval", 'i', Value::Required, "I", ""}}};
    std::string error;
    const std::vector<std::string> args = {"--virtual", "-o",     "a.sr", "--interval=5ns",
                                           "-ifoo",     "--once", "x"};
    const auto parsed = parseOptions(specs, args, &error);
    ASSERT_TRUE(parsed) << error;
    EXPECT_EQ(parsed->get("virtual"), "");
    EXPECT_EQ(parsed->get("output"), "a.sr");
    EXPECT_EQ(parsed->get("interval"), "foo");  // the last one counts
    EXPECT_TRUE(parsed->has("once"));
    EXPECT_EQ(parsed->positional, std::vector<std::string>{"x"});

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
    for (const char* bad : {"0=A", "33=A", "CLK", "2=", "1=A,,2=B"}) {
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
