// SPDX-License-Identifier: MIT
// The interval chosen, the length each kind of generator plays, the seam of a continuous
// repetition, the pattern text, and every refusal with its message.
#include "tests/pattern/PatternTest.h"

namespace vantix::pattern {
namespace {

using test::built;
using test::request;

const GeneratorShape kSmall{8, 256, false, "generator 1"};
const GeneratorShape kDeep{8, 32768, false, "generator 1"};
const GeneratorShape kRange{8, 32768, true, "generator 1"};
// Uploaded four samples a word (wide board) or two (narrow): an address holds that many.
const GeneratorShape kRange4{8, 32768, true, "generator 1", 4};
const GeneratorShape kRange2{8, 32768, true, "generator 1", 2};

TEST(PatternFit, AutoChoosesTheFinestIntervalThatHoldsEverything) {
    // "Hello\r\n" at 115200 Bd with two idle bits each side: 74 bits, 642 µs.
    const Pattern p =
        built(request({"CH1=clock:1MHz", "CH2=uart:115200:Hello\\r\\n", "CH3..CH6=counter"}, 0, kDeep));
    // At 10 ns the message alone would take about 64,236 words, more than the memory; at 25 ns it
    // takes 25,694.
    EXPECT_EQ(p.intervalNs, 25);
    EXPECT_EQ(p.words, 32768);  // a deep generator plays its whole memory
    EXPECT_GT(p.contentWords, 16384);
    EXPECT_LE(p.contentWords, 32768);
    // Bits 0 to 5 stand for CH1 to CH6: one from the clock, one from the UART, four from the
    // counter.
    EXPECT_EQ(p.channelMask, 0x3Fu);
    // After the message the line rests idle high up to the end.
    EXPECT_EQ(p.rows[1].back(), 1);
}

TEST(PatternFit, LengthsOfEachKindOfGenerator) {
    const struct {
        std::vector<std::string> signals;
        int64_t interval;
        GeneratorShape generator;
        int64_t words;
        bool seamless;
    } cases[] = {
        // 256 words: the shortest length that holds a message; the longest seamless one for a clock.
        {{"CH1=uart:1MHz:A"}, 100, kSmall, 256, true},
        {{"CH1=uart:1MHz:A"}, 500, kSmall, 32, true},
        {{"CH1=uart:1MHz:A"}, 250, kSmall, 64, true},
        {{"CH1=clock:3125kHz"}, 10, kSmall, 256, true},
        {{"CH1=clock:1MHz"}, 10, kSmall, 256, false},  // 100 words a period: no length repeats it
        {{"CH1=clock:1MHz", "CH2..CH7=counter:1MHz"}, 500, kSmall, 256, true},
        {{"CH1=clock:300kHz", "CH2=uart:1MHz:A"}, 250, kSmall, 256, false},
        // Address ranges: the message, stretched to whole clock periods where they fit.
        {{"CH1=uart:1MHz:A"}, 100, kRange, 140, true},
        {{"CH1=uart:1MHz:A", "CH2=clock:400kHz"}, 100, kRange, 150, true},
        {{"CH1=clock:3MHz"}, 10, kRange, 32700, true},
        {{"CH1=random"}, 10, kRange, 32768, false},
        // Whole addresses: 250 words of message end at word 251 of 63 four-sample addresses.
        {{"CH1=uart:1MHz:gap=1:AB"}, 100, kRange4, 252, true},
        {{"CH1=uart:1MHz:gap=1:AB"}, 100, kRange2, 250, true},
        {{"CH1=uart:1MHz:A", "CH2=clock:400kHz"}, 100, kRange4, 200, true},
        {{"CH1=clock:3MHz"}, 10, kRange4, 32700, true},
        {{"CH1=random"}, 10, kRange4, 32768, false},
        {{"CH1=clock:3MHz"}, 10, kDeep, 32768, false},
    };
    for (const auto& c : cases) {
        const Pattern p = built(request(c.signals, c.interval, c.generator));
        EXPECT_EQ(p.words, c.words) << c.signals.front() << " at " << c.interval;
        EXPECT_EQ(p.seamless, c.seamless) << c.signals.front() << " at " << c.interval;
        if (c.generator.words == 256) {
            EXPECT_EQ(p.lengthWords, c.words);
        }
        if (c.generator.addressRange) {
            EXPECT_EQ(p.endAddress, c.words / c.generator.samplesPerAddress - 1);
        }
    }
    // A given length is kept, or refused when the content does not fit it.
    Request q = request({"CH1=uart:1MHz:A"}, 250, kSmall);
    q.lengthWords = 128;
    EXPECT_EQ(built(q).words, 128);
    q.intervalNs = 100;
    EXPECT_EQ(build(q).error,
              "the pattern needs 140 words at 100 ns (14 \xC2\xB5s); the chosen length holds 128");
}

TEST(PatternFit, LinesAreThePatternTextAndTheReportNamesTheSeam) {
    const GeneratorShape g{8, 256, false, "generator 1"};
    const Pattern p = built(request({"CH3=clock:25MHz", "CH1=const:1"}, 10, g));
    const auto lines = patternLines(p);
    // CH3 is requested first, yet the lines come in channel order, and CH2, which nothing drives,
    // gets none.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "CH1=" + std::string(256, '1'));
    // Four characters of name, then eight words: 25 MHz at 10 ns is four words a period, two high
    // and two low, so 256 words hold 64 whole periods.
    EXPECT_EQ(lines[1].substr(0, 12), "CH3=11001100");
    EXPECT_EQ(lines[1].size(), 4u + 256u);
    const auto report = describe(p, g, true);
    EXPECT_EQ(report.front(),
              "interval 10 ns: 256 words (2.56 \xC2\xB5s) played, length 256; content 0 of 256 words");
    EXPECT_EQ(report.back(), "continuous: seamless, every source runs on across the repetition");
    // 256 words of 10 ns last 2,560 ns, in which 3 MHz makes 7.68 cycles, so the clock breaks off
    // within a cycle when the pattern starts over.
    const Pattern seam = built(request({"CH1=clock:3MHz"}, 10, g));
    EXPECT_EQ(
        describe(seam, g, true).back(),
        "continuous: seam at word 256 (back to 0) in CH1 clock 3 MHz: a repetition holds 7.68 of its cycles");
}

// An interval of 0 leaves the choice to the build, so its refusal has to say why no interval
// served. The baud figure comes from counting whole words: ten bits at 921600 Bd last 21.7 words
// of 500 ns, and a frame of 21 words runs at 952381 Bd.
TEST(PatternFit, RefusalsSayWhy) {
    const struct {
        std::vector<std::string> signals;
        int64_t interval;
        GeneratorShape generator;
        std::string error;
    } cases[] = {
        {{"CH2=uart:115200:Hello\\r\\n"},
         0,
         kSmall,
         "no output interval fits: the pattern needs 1,285 words at 500 ns (642.5 \xC2\xB5s); generator 1 "
         "holds 256"},
        {{"CH1=uart:921600:Hello"},
         500,
         kDeep,
         "CH1 uart 921600 Bd 8N1: a frame runs at 952381 Bd (+3.340 %) at 500 ns, beyond the \xC2\xB1"
         "2 % a receiver tolerates"},
        {{"CH9=clock:1MHz"}, 0, kDeep, "CH9 is beyond generator 1's 8 channels"},
        {{"CH1=clock:1MHz", "CH1..CH2=counter"}, 0, kDeep, "CH1 is driven by two sources"},
        {{"CH1=clock:60MHz"},
         0,
         kDeep,
         "no output interval fits: CH1 clock 60 MHz: a level of 8.33 ns is shorter than the 10 ns interval "
         "and would "
         "be lost"},
        {{"CH1..CH3=spi:20MHz:A5"},
         50,
         kDeep,
         "CH1..CH3 spi 20 MHz mode 0: a level of 25 ns is shorter than the 50 ns interval and would be lost"},
    };
    for (const auto& c : cases) EXPECT_EQ(build(request(c.signals, c.interval, c.generator)).error, c.error);
    // A long message whose only fitting intervals are too coarse for it names both reasons.
    const std::string both =
        build(request({"CH1=uart:921600:Hello world, this is long"}, 0, {8, 1024, false, "generator 1"}))
            .error;
    // The 25 characters make 254 bits with the idle ones, about 275.6 µs. At 250 ns that is 1,102
    // words, over the 1,024 held; at 500 ns it would fit, but the frame rate is too far off.
    EXPECT_EQ(
        both,
        "no output interval fits: the pattern needs 1,102 words at 250 ns (275.5 \xC2\xB5s); generator 1 "
        "holds "
        "1,024; CH1 uart 921600 Bd 8N1: a frame runs at 952381 Bd (+3.340 %) at 500 ns, beyond the \xC2\xB1"
        "2 % a receiver tolerates");
}

// Parsing takes neither interval nor generator, so these errors concern the text alone. Two turn
// on a range: 80 in hex is 128, above the 127 of a 7-bit address, and FF does not fit in seven
// bits.
TEST(PatternFit, SignalTextErrors) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"CH1", "'CH1' is not CHANNELS=SOURCE, e.g. CH1=clock:1MHz"},
        {"CH0=clock:1MHz", "'CH0' is not a channel CH1..CH32 or a range CH3..CH6"},
        {"CH1=sine:1MHz",
         "'sine' is none of const, clock, pulse, counter, gray, johnson, prbs7..prbs31, random, uart, "
         "spi, i2c, capture"},
        {"CH1..CH2=spi:1MHz:A5", "spi drives 3 channels (SCLK, MOSI, CS), e.g. CH1..CH3, not 2"},
        {"CH1=clock:fast", "clock: 'fast' is not a frequency like 1MHz"},
        {"CH1=uart:9600:8N3:Hi", "uart: '8N3': stop bits are 1, 1.5 or 2"},
        {"CH1=uart:9600:7N1:\\xFF", "uart: a value does not fit in 7 data bits"},
        {"CH1..CH2=i2c:100kHz:80:W:01", "i2c: '80' is not a 7-bit address in hex (50 or 0x50)"},
        {"CH1=prbs8", "prbs8: the orders are prbs7, prbs9, prbs15, prbs23 and prbs31"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(parseSignal(c.text, &error).has_value()) << c.text;
        EXPECT_EQ(error, c.error);
    }
}

}  // namespace
}  // namespace vantix::pattern
