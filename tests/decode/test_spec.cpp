// SPDX-License-Identifier: MIT
// The command line's -P and -A arguments and its annotation lines, in sigrok-cli's conventions.
#include <gtest/gtest.h>

#include "decode/Output.h"
#include "decode/Spec.h"
#include "tests/decode/TestDecoders.h"

namespace vantix::decode {
namespace {

// Checks how command-line text becomes decoder stacks and annotation filters, and how annotations
// become output lines. Channel names are resolved against the capture's names, and parseStack uses
// the same list for its key=value parts. On a refusal the parsers return nothing and fill an error
// string, which the tests compare as well. The filter and output tests share the list from
// runDecoders, and each annotation refers to its decoder by position in that list. The blank third
// name leaves CH3 reachable by number only.
const std::vector<std::string> kNames{"TX", "RX", "", "SDA", "sda2"};

TEST(Spec, ChannelsByTheCapturesNamesOrByNumber) {
    const struct {
        const char* text;
        // Zero-based channel index, or -1 when the text names nothing. With 8 channels CH8 gives 7
        // and CH9 is out of range; a leading zero, as in CH01, is refused too.
        int bit;
    } cases[] = {{"RX", 1},   {"rx", 1},   {"sda", 3},   {"SDA2", 4}, {"CH1", 0}, {"ch3", 2}, {"CH8", 7},
                 {"CH9", -1}, {"CH0", -1}, {"CH01", -1}, {"CH", -1},  {"D0", -1}, {"1", -1},  {"", -1}};
    for (const auto& c : cases) EXPECT_EQ(channelByName(c.text, kNames, 8), c.bit) << c.text;
    // An exact name wins over a number, two names that differ only in case name neither.
    EXPECT_EQ(channelByName("CH2", {"x", "y", "CH2"}, 8), 2);
    EXPECT_EQ(channelByName("clk", {"CLK", "Clk"}, 8), -1);
}

TEST(Spec, ParsesDecodersTheirChannelsTypedOptionsAndStacks) {
    std::string error;
    auto uart = parseStack("uart:rx=RX:baudrate=9600:parity=even:format=ascii", kNames, 8, &error);
    ASSERT_TRUE(uart) << error;
    ASSERT_EQ(uart->size(), 1u);
    EXPECT_EQ((*uart)[0].id, "uart");
    // RX is the second entry of kNames, so the decoder's rx is read from bit 1.
    EXPECT_EQ((*uart)[0].channels, (std::map<std::string, int>{{"rx", 1}}));
    EXPECT_EQ((*uart)[0].options.at("baudrate"), OptionValue(int64_t{9600}));
    EXPECT_EQ((*uart)[0].options.at("parity"), OptionValue(std::string("even")));

    auto hex = parseStack("uart:tx=CH1:baudrate=0x1C200", kNames, 8, &error);
    ASSERT_TRUE(hex) << error;
    // Hexadecimal is accepted for whole numbers: 0x1C200 is 65536 + 49152 + 512 = 115200.
    EXPECT_EQ((*hex)[0].options.at("baudrate"), OptionValue(int64_t{115200}));

    // A comma starts the next decoder of the stack, and colons separate the settings within one.
    // CH1 works as a number although that channel is named TX.
    auto stack = parseStack("i2c:scl=CH1:sda=SDA,eeprom24xx:chip=24xx02", kNames, 8, &error);
    ASSERT_TRUE(stack) << error;
    ASSERT_EQ(stack->size(), 2u);
    EXPECT_EQ((*stack)[1].id, "eeprom24xx");
    EXPECT_EQ((*stack)[1].options.at("chip"), OptionValue(std::string("24xx02")));
}

TEST(Spec, RefusesWhatItCannotReadWithOneLine) {
    const struct {
        const char* spec;
        // Compared in full, so a change to the wording of a message has to be made here too.
        const char* error;
    } cases[] = {
        {"nosuch:rx=CH1", "unknown decoder 'nosuch'"},
        {"", "-P : a decoder id is missing"},
        {"uart:rx=CH1,", "-P uart:rx=CH1,: a decoder id is missing"},
        {"uart:rx", "uart: 'rx' is not key=value"},
        {"uart:rx=", "uart: 'rx=' is not key=value"},
        {"uart:rx=CH9", "uart: channel rx: the capture has no channel 'CH9' (CH1..CH8 or a channel's name)"},
        {"uart:rx=CH1:baudrate=fast", "uart: option baudrate takes a whole number, not 'fast'"},
        {"uart:rx=CH1:baudrate=9600x", "uart: option baudrate takes a whole number, not '9600x'"},
        {"uart:rx=CH1:speed=1", "uart: no option or channel 'speed'"},
        {"uart:rx=CH1:rx=CH2", "uart: rx is given twice"},
        {"uart:rx=CH1:baudrate=9600:baudrate=300", "uart: baudrate is given twice"},
        {"uart:rx=CH1:stop_bits=nan", "uart: option stop_bits takes a number, not 'nan'"},
        {"uart:rx=CH1:stop_bits=inf", "uart: option stop_bits takes a number, not 'inf'"},
    };
    for (const auto& c : cases) {
        // Declared anew for each case, so a message left by the previous one cannot satisfy the
        // comparison.
        std::string error;
        EXPECT_FALSE(parseStack(c.spec, kNames, 8, &error)) << c.spec;
        EXPECT_EQ(error, c.error);
    }
}

// Two stacks, the second stacked: i2c below eeprom24xx.
std::vector<RunDecoder> runDecoders() {
    // The first number is the stack and the second the place within it, counted from the bottom.
    // Neither is the position in this list, which is what Annotation stores.
    return {{0, 0, findDecoder("uart")}, {1, 0, findDecoder("i2c")}, {1, 1, findDecoder("eeprom24xx")}};
}

Annotation annotationOf(const std::vector<RunDecoder>& decoders, int decoder, const char* cls) {
    const int c = decoders[decoder].info->classIndex(cls);
    // EXPECT, because a fatal ASSERT needs a function that returns void.
    EXPECT_GE(c, 0) << cls;
    // The fixed 10 and 20 are the sample range that the output test expects to see printed.
    // std::max keeps the stored class from being negative after a failed lookup.
    return {10, 20, decoder, decoders[decoder].info->rowOfClass(c), std::max(c, 0), {"text"}};
}

TEST(Spec, AnnotationFilterTakesClassesRowsAndWholeDecoders) {
    const auto decoders = runDecoders();
    const Annotation rxData = annotationOf(decoders, 0, "rx-data");
    const Annotation rxStart = annotationOf(decoders, 0, "rx-start");
    const Annotation txData = annotationOf(decoders, 0, "tx-data");
    const Annotation i2cStart = annotationOf(decoders, 1, "start");
    const Annotation eeprom = annotationOf(decoders, 2, "warnings");
    const struct {
        // One string per -A argument. Commas separate decoders and colons separate classes or
        // rows; an empty list shows everything.
        std::vector<std::string> specs;
        std::vector<bool> shown;  // rxData, rxStart, txData, i2cStart, eeprom
    } cases[] = {
        {{}, {true, true, true, true, true}},
        {{"uart"}, {true, true, true, false, false}},
        {{"uart=rx-data"}, {true, false, false, false, false}},  // the class, not its row
        {{"uart=rx-start:tx-data"}, {false, true, true, false, false}},
        {{"i2c=addr-data,eeprom24xx"}, {false, false, false, true, true}},  // a row of i2c
        {{"uart=tx-data", "i2c"}, {false, false, true, true, false}},       // -A twice
    };
    for (const auto& c : cases) {
        std::string error;
        const auto filter = AnnotationFilter::parse(c.specs, decoders, &error);
        ASSERT_TRUE(filter) << error;
        std::vector<bool> shown;
        // Must keep the order given beside the shown field, since the results are compared by
        // position.
        for (const auto* a : {&rxData, &rxStart, &txData, &i2cStart, &eeprom})
            shown.push_back(filter->shows(*a, decoders));
        EXPECT_EQ(shown, c.shown) << ::testing::PrintToString(c.specs);
    }
    for (const auto& [spec, message] : std::vector<std::pair<std::string, std::string>>{
             {"spi", "-A spi: no decoder 'spi' is running"},
             {"uart=rx-words", "-A uart: no annotation class or row 'rx-words' (rows: "}}) {
        std::string error;
        EXPECT_FALSE(AnnotationFilter::parse({spec}, decoders, &error));
        // Only the beginning is compared, because the second message goes on to list the decoder's
        // rows.
        EXPECT_EQ(error.substr(0, message.size()), message);
    }
}

TEST(Output, PlainVerboseAndJsonLines) {
    const auto decoders = runDecoders();
    Annotation a = annotationOf(decoders, 0, "rx-data");
    // A newline, quotes and a backslash show how the styles differ. The text styles rewrite only
    // the newline, as \x0A, and print the first text alone; JSON escapes all three and lists both
    // texts.
    a.texts = {"Line\n\"1\"\\", "L"};
    EXPECT_EQ(annotationLine(a, decoders, OutputStyle::Plain), "uart-rx-data: Line\\x0A\"1\"\\");
    EXPECT_EQ(annotationLine(a, decoders, OutputStyle::Verbose), "10-20 uart-rx-data: Line\\x0A\"1\"\\");
    Annotation b = annotationOf(decoders, 2, "warnings");
    b.texts = {"Warning: x"};
    EXPECT_EQ(annotationLine(a, decoders, OutputStyle::Json),
              R"({"decoder":"uart","stack":0,"row":"rx-data","class":"rx-data","start":10,"end":20,)"
              R"("texts":["Line\u000A\"1\"\\","L"]})");
    // The stack printed is 1, the number of the stack, although this decoder is at position 2 in
    // the list.
    EXPECT_EQ(annotationLine(b, decoders, OutputStyle::Json),
              R"({"decoder":"eeprom24xx","stack":1,"row":"warnings","class":"warnings","start":10,"end":20,)"
              R"("texts":["Warning: x"]})");
}

}  // namespace
}  // namespace vantix::decode
