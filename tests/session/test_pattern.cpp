// SPDX-License-Identifier: MIT
// The one pattern parser both front ends use, and the choice tables.
#include <gtest/gtest.h>

#include <memory>

#include "session/Choices.h"
#include "session/Pattern.h"

namespace vantix::session {
namespace {

using Slot = std::unique_ptr<uint8_t[][VANTIX_SAMPLES_PER_CHANNEL]>;

// The trailing () zero-initialises the array. The tests rely on it: a sample the parser never
// writes must read back as '0'.
Slot newSlot() {
    return Slot(new uint8_t[VANTIX_CHANNELS][VANTIX_SAMPLES_PER_CHANNEL]());
}

// Renders the first count samples of a 0-based channel as text. A byte other than 255 or 0 becomes
// '?', so a bit stored as 1 instead of 255 fails the comparison rather than passing as high.
std::string row(const Slot& slot, int channel, int count) {
    std::string bits;
    for (int i = 0; i < count; ++i) bits += slot[channel][i] == 255 ? '1' : slot[channel][i] == 0 ? '0' : '?';
    return bits;
}

TEST(Pattern, StoresEachLinesBitsOnItsChannel) {
    struct Case {
        std::string text;
        int channel;  // 1-based channel to look at
        std::string bits;
    } cases[] = {
        {"CH1=0101\nCH2=1010\nCH3=00001", 3, "000010"},
        {"CH1=0101\nCH2=1010\nCH3=00001", 2, "101000"},
        {"CH12=0111", 12, "011100"},  // the whole number, not its first digit
        {"CH12=0111", 1, "000000"},
        {"CH10=1\nCH16=01", 16, "010000"},
        {"CH32=1", 32, "100000"},
        {"XY2=11", 2, "110000"},               // the first two characters are not examined
        {"ＣＨ3=1", 3, "100000"},              // characters, not bytes
        {"CH1=1111\nCH1=00", 1, "001100"},     // a later line overwrites only what it covers
        {"CH1=\n\nCH9=1\n", 9, "100000"},      // empty bits, empty lines and a final break are accepted
        {"CH1=01\r\nCH2=1\r\n", 2, "100000"},  // carriage returns do not count
        {"", 1, "000000"},
    };
    // Each case starts from a fresh zeroed slot, so expected bits past the end of a pattern are
    // the slot's own zeros: "CH3=00001" compared over six samples reads 000010.
    for (const auto& c : cases) {
        Slot slot = newSlot();
        PatternLengths lengths{};
        const auto error = parsePattern(patternLinesFromText(c.text), slot.get(), &lengths);
        ASSERT_FALSE(error) << c.text;
        EXPECT_EQ(row(slot, c.channel - 1, 6), c.bits) << c.text;
    }
    Slot slot = newSlot();
    // Exactly VANTIX_SAMPLES_PER_CHANNEL bits still fit; the TooLong case of the next test is one
    // bit longer. The lengths pointer may be null.
    EXPECT_FALSE(parsePattern({"CH1=" + std::string(VANTIX_SAMPLES_PER_CHANNEL, '1')}, slot.get(), nullptr));
}

TEST(Pattern, ErrorsNameTheLineTheFaultAndThePlace) {
    struct Case {
        std::string text;
        int line;
        PatternFault fault;
        // Counted from 1 within the bits, so "CH1=01x1" reports 3. It is 0, with an empty
        // character, when the fault is not a single bit.
        std::size_t bit;
        std::string character;
    } cases[] = {
        {"CH0=1", 1, PatternFault::Channel, 0, ""},
        {"CH1=01\nCHx=1", 2, PatternFault::Channel, 0, ""},
        {"CH33=1", 1, PatternFault::Channel, 0, ""},
        {"CH123=1", 1, PatternFault::Channel, 0, ""},
        {"C1", 1, PatternFault::Channel, 0, ""},
        {"CH1=01x1", 1, PatternFault::Bit, 3, "x"},
        {"CH1 = 01", 1, PatternFault::Bit, 1, " "},
        {"CH2:11", 1, PatternFault::Bit, 1, "C"},   // without '=' the whole line is the bits
        {"CH4=1=0", 1, PatternFault::Bit, 2, "="},  // the bits follow the first '=' only
        {"CH5=0é", 1, PatternFault::Bit, 2, "é"},   // the whole character
        {"CH1=" + std::string(VANTIX_SAMPLES_PER_CHANNEL + 1, '1'), 1, PatternFault::TooLong, 0, ""},
    };
    for (const auto& c : cases) {
        Slot slot = newSlot();
        const auto error = parsePattern(patternLinesFromText(c.text), slot.get(), nullptr);
        // The text is cut in the messages because the TooLong case is longer than a whole channel.
        ASSERT_TRUE(error) << c.text.substr(0, 20);
        EXPECT_EQ(error->line, c.line) << c.text.substr(0, 20);
        EXPECT_EQ(error->fault, c.fault) << c.text.substr(0, 20);
        EXPECT_EQ(error->bit, c.bit) << c.text.substr(0, 20);
        EXPECT_EQ(error->character, c.character) << c.text.substr(0, 20);
    }
}

TEST(Pattern, ChannelsBeyondTheGeneratorAndLineStarts) {
    Slot slot = newSlot();
    PatternLengths lengths{};
    ASSERT_FALSE(parsePattern(patternLinesFromText("CH1=1\nCH9=11\nCH12=0111"), slot.get(), &lengths));
    EXPECT_EQ(lengths[11], 4);
    // lengths is indexed from 0, but the answer holds 1-based channel numbers: lengths[8] and
    // lengths[11] are set, so a limit of 8 gives 9 and 12.
    EXPECT_EQ(channelsBeyond(lengths, 8), (std::vector<int>{9, 12}));
    EXPECT_EQ(channelsBeyond(lengths, 16), std::vector<int>{});
    EXPECT_EQ(lineStart("CH1=01"), "CH1=01");
    // The limit counts the characters kept, and "..." comes on top of it. Full-width letters count
    // as one each: a cut after 3 bytes would keep only the Ｃ of the next example.
    EXPECT_EQ(lineStart("CH1=" + std::string(300000, '0'), 8), "CH1=0000...");
    EXPECT_EQ(lineStart("ＣＨ1=0101", 3), "ＣＨ1...");
    EXPECT_EQ(patternLinesFromOption("CH1=01; CH2=10 ;CH3=1"),
              (std::vector<std::string>{"CH1=01", "CH2=10", "CH3=1"}));
}

TEST(Choices, OnlyTheListedTextsAndPeriods) {
    EXPECT_EQ(choiceByText(analyzerIntervals(), "5nS"), 0);
    EXPECT_EQ(choiceByText(analyzerIntervals(), "500nS"), 6);
    // Matching by text is exact. "5ns" and " 5nS" are refused although "5nS" is entry 0.
    for (const char* text : {"150uS", "5ns", " 5nS", "", "1000nS"})
        EXPECT_EQ(choiceByText(analyzerIntervals(), text), std::nullopt) << text;
    EXPECT_EQ(choiceByText(generatorIntervals(), "5nS"), std::nullopt);
    // Matching by period compares the value instead, so the space and the lower case in "100 ns"
    // do not matter.
    EXPECT_EQ(choiceByPeriod(generatorIntervals(), "100 ns"), 3);
    EXPECT_EQ(choiceByPeriod(analyzerIntervals(), "1us"), std::nullopt);
    // The codes of commands 33 and 161: the generator runs one step slower for the same code.
    const int32_t analyzerCodes[] = {128, 129, 112, 113, 114, 96, 97};
    const int32_t generatorCodes[] = {128, 129, 112, 113, 114, 96};
    // The codes do not rise with the index (129 is followed by 112), so each entry must keep its
    // own code if a table is edited.
    for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(analyzerIntervals()[i].code, analyzerCodes[i]);
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(generatorIntervals()[i].code, generatorCodes[i]);
    // Periods come back as whole nanoseconds; a fraction is refused, not rounded.
    EXPECT_EQ(parsePeriodNs("2μs"), 2000);
    EXPECT_EQ(parsePeriodNs("1S"), 1'000'000'000);
    EXPECT_EQ(parsePeriodNs("1.5nS"), std::nullopt);
    EXPECT_EQ(lengthByText("64"), 64);
    EXPECT_EQ(lengthByText("100"), std::nullopt);
}

}  // namespace
}  // namespace vantix::session
