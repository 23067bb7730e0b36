// SPDX-License-Identifier: MIT
// The viewer's decoder stacks without widgets: which added decoders a stacked one can go on, how a
// stack is listed and saved, and the hint for a capture too short for a baud-rate decoder.
#include <gtest/gtest.h>

#include "decode/Decoders.h"
#include "decode/Spec.h"
#include "viewer/ShortCapture.h"
#include "viewer/Stacks.h"

using namespace vantix;
using namespace vantix::viewer;

namespace {

decode::DecoderSetup i2c() {
    return {"i2c", {{"scl", 0}, {"sda", 1}}, {}};
}
decode::DecoderSetup uart(std::map<std::string, decode::OptionValue> options = {}) {
    return {"uart", {{"rx", 2}}, std::move(options)};
}

}  // namespace

// A stacked decoder goes on the top of a stack that outputs what it reads; a decoder that reads the
// samples goes on none, and a stack whose top outputs nothing takes nothing more.
TEST(DecoderStacks, TargetsAreTheStacksWhoseTopGivesTheInput) {
    const std::vector<decode::Stack> stacks = {
        {uart()}, {i2c()}, {i2c(), {"eeprom24xx", {}, {}}}, {{"spi", {{"clk", 3}, {"mosi", 4}}, {}}}};
    const struct {
        const char* upper;
        std::vector<int> targets;
    } cases[] = {{"eeprom24xx", {1}}, {"midi", {0}}, {"spiflash", {3}}, {"uart", {}}, {"i2c", {}}};
    for (const auto& c : cases) {
        const decode::DecoderInfo* info = decode::findDecoder(c.upper);
        ASSERT_NE(info, nullptr) << c.upper;
        EXPECT_EQ(stackTargets(stacks, *info), c.targets) << c.upper;
    }
    EXPECT_TRUE(stackTargets({}, *decode::findDecoder("eeprom24xx")).empty());
}

// A stack is listed up to the decoder named and saved as one -P argument that reads back the same.
TEST(DecoderStacks, TitleAndSpecOfAStack) {
    const decode::Stack stack = {i2c(), {"eeprom24xx", {}, {{"chip", std::string("24xx02")}}}};
    EXPECT_EQ(stackTitle(stack, 0), "I²C (scl=CH1, sda=CH2)");
    EXPECT_EQ(stackTitle(stack, 1), "I²C (scl=CH1, sda=CH2) → 24xx EEPROM");
    EXPECT_EQ(decoderTitle(uart()), "UART (rx=CH3)");

    const std::string spec = stackSpec(stack);
    EXPECT_EQ(spec, "i2c:scl=CH1:sda=CH2,eeprom24xx:chip=24xx02");
    std::string error;
    const auto back = decode::parseStack(spec, {}, 32, &error);
    ASSERT_TRUE(back) << error;
    ASSERT_EQ(back->size(), 2u);
    EXPECT_EQ((*back)[0].channels, stack[0].channels);
    EXPECT_EQ((*back)[1].id, "eeprom24xx");
    EXPECT_EQ((*back)[1].options, stack[1].options);
}

// The baud rate that matters is the slowest of the set, as given or by the decoder's default;
// decoders without one, stacked or not, do not count.
TEST(ShortCapture, SlowestBaudRateOfTheSet) {
    const struct {
        std::vector<decode::Stack> stacks;
        std::optional<double> baud;
    } cases[] = {
        {{}, std::nullopt},
        {{{i2c(), {"eeprom24xx", {}, {}}}}, std::nullopt},
        {{{uart()}}, 115200.0},
        {{{uart(), {"midi", {}, {}}}}, 115200.0},
        {{{uart({{"baudrate", int64_t{9600}}})}, {uart()}}, 9600.0},
        {{{uart({{"baudrate", int64_t{0}}})}}, std::nullopt},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(slowestBaudRate(cases[i].stacks), cases[i].baud) << "case " << i;
}

TEST(ShortCapture, HintForFewerThanThreeCharacters) {
    const SampleInterval slowest{500e-9, "500nS"};
    const struct {
        int64_t samples;
        double period;
        double baud;
        std::optional<SampleInterval> slowest;
        std::string hint;
    } cases[] = {
        // The default interval on a 32K-deep model: under two characters.
        {32768, 5e-9, 115200, slowest,
         "この測定は164 "
         "µsで、115200ボーの文字が約1文字分しか入りません。測定間隔を長くしてください（500nSで約188文字）。"},
        {32768, 500e-9, 115200, slowest, ""},
        {32768, 5e-9, 9600, slowest,
         "この測定は164 "
         "µsで、9600ボーの文字が1文字分も入りません。測定間隔を長くしてください（500nSで約15文字）。"},
        // Three characters of 100000 baud take 300 µs.
        {299, 1e-6, 100000, slowest, "この測定は299 µsで、100000ボーの文字が約2文字分しか入りません。"},
        {301, 1e-6, 100000, slowest, ""},
        // No slower interval to offer: a file from elsewhere, or already the slowest.
        {32768, 5e-9, 115200, std::nullopt,
         "この測定は164 µsで、115200ボーの文字が約1文字分しか入りません。測定間隔を長くしてください。"},
        {1000, 500e-9, 9600, slowest, "この測定は500 µsで、9600ボーの文字が1文字分も入りません。"},
        {0, 5e-9, 115200, slowest, ""},
        {32768, 0, 115200, slowest, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shortCaptureHint(c.samples, c.period, c.baud, c.slowest), c.hint)
            << c.samples << " samples, " << c.period << " s, " << c.baud << " baud";
}

// A decoder follows its channels by name to the next capture; a stack whose sample-reading decoder
// names a channel the capture lacks is dropped whole, the decoders stacked on it with it.
TEST(DecoderStacks, CarryOverKeepsDecodersWhoseChannelsExistByName) {
    const std::vector<decode::Stack> stacks = {{uart()}, {i2c(), {"eeprom24xx", {}, {}}}};
    const std::vector<std::string> from = {"SCL", "SDA", "TX"};
    struct Case {
        std::vector<std::string> to;
        std::vector<std::string> kept;  // the kept stacks as -P text
        std::vector<std::string> dropped;
    };
    const Case cases[] = {
        {{"SCL", "SDA", "TX"}, {"uart:rx=CH3", "i2c:scl=CH1:sda=CH2,eeprom24xx"}, {}},
        {{"TX", "X", "SDA", "SCL"}, {"uart:rx=CH1", "i2c:scl=CH4:sda=CH3,eeprom24xx"}, {}},
        {{"SCL", "SDA"}, {"i2c:scl=CH1:sda=CH2,eeprom24xx"}, {"UART (rx=TX)"}},
        {{"D0", "D1", "D2"}, {}, {"UART (rx=TX)", "I²C (scl=SCL, sda=SDA)"}},
        {{"SDA", "TX"}, {"uart:rx=CH2"}, {"I²C (scl=SCL)"}},
    };
    for (const Case& c : cases) {
        const CarriedStacks carried = carryOver(stacks, from, c.to);
        std::vector<std::string> kept;
        for (const decode::Stack& s : carried.kept) kept.push_back(stackSpec(s));
        EXPECT_EQ(kept, c.kept) << c.to.size();
        EXPECT_EQ(carried.dropped, c.dropped) << c.to.size();
    }
}

// Fewer than four samples a bit: a 115200-baud decoder on a 200 kHz file reads garbage silently.
TEST(ShortCapture, HintForTooFewSamplesABit) {
    EXPECT_EQ(coarseSamplingHint(200'000, 115200),
              "サンプリング周波数 200 kHz では 115200ボーのビットを読み分けられません"
              "（1ビットに約1.7サンプル、4サンプル以上必要です）。解析結果は正しくありません。");
    EXPECT_EQ(coarseSamplingHint(460'799, 115200).substr(0, 12), "サンプリ");
    EXPECT_EQ(coarseSamplingHint(460'800, 115200), "");
    EXPECT_EQ(coarseSamplingHint(0, 115200), "");
    EXPECT_EQ(fastestBaudRate({{uart({{"baudrate", int64_t{9600}}})}, {uart()}, {i2c()}}), 115200.0);
    EXPECT_EQ(fastestBaudRate({{i2c()}}), std::nullopt);
}

// Typing "uart" chooses UART, not a decoder listed earlier that merely mentions it.
TEST(DecoderStacks, SearchRanksExactThenPrefixThenAnywhere) {
    const struct {
        const char *typed, *id, *name, *listed;
        int rank;
    } cases[] = {
        {"uart", "uart", "UART", "UART — Universal Asynchronous Receiver/Transmitter", 0},
        {"UART", "uart", "UART", "UART — Universal Asynchronous Receiver/Transmitter", 0},
        {"uart", "amulet_ascii", "Amulet ASCII", "Amulet ASCII — Amulet LCD ASCII（uart に積み重ね）", 2},
        {"i2", "i2c", "I²C", "I²C — Inter-Integrated Circuit", 1},
        {"eeprom", "eeprom24xx", "24xx EEPROM", "24xx EEPROM — 24xx I²C EEPROM（i2c に積み重ね）", 1},
        {"spi", "uart", "UART", "UART — Universal Asynchronous Receiver/Transmitter", -1},
        {"", "uart", "UART", "UART", 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decoderMatchRank(c.typed, c.id, c.name, c.listed), c.rank) << c.typed << " " << c.id;
}

// The dialog refuses in Japanese what the decoding library would refuse later in English: a
// required channel left out, none at all, two inputs on one signal, a baud rate of 0.
TEST(DecoderStacks, SetupProblemsAreNamedBeforeTheRun) {
    const std::vector<std::string> names = {"SCL", "SDA", "TX"};
    const struct {
        decode::DecoderSetup setup;
        std::string problem;
    } cases[] = {
        {i2c(), ""},
        {{"i2c", {{"scl", 0}}, {}}, "SDA のチャンネルを選んでください"},
        {{"uart", {}, {}}, "チャンネルを 1 つ以上選んでください"},
        {{"uart", {{"rx", 2}, {"tx", 2}}, {}}, "RX と TX が同じ信号「TX」です"},
        {uart({{"baudrate", int64_t{0}}}), "「Baud rate」は 0 より大きくしてください"},
        {uart({{"baudrate", int64_t{9600}}}), ""},
        {{"eeprom24xx", {}, {}}, ""},
    };
    for (const auto& c : cases) {
        const decode::DecoderInfo* info = decode::findDecoder(c.setup.id);
        ASSERT_NE(info, nullptr) << c.setup.id;
        EXPECT_EQ(setupProblem(*info, c.setup, names), c.problem) << stackSpec({c.setup});
    }
}
