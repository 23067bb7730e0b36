// SPDX-License-Identifier: MIT
// Every format read back by the tools users open it with: sigrok-cli (as PulseView reads it) for
// .sr, .vcd and .csv, and GTKWave's vcd2fst for .vcd. Skipped where a tool is not installed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <tuple>
#include <vector>

#include "tests/export/SampleSlot.h"

namespace vantix::exporter {
namespace {

using test::run;
using test::tempPath;

// sigrok-cli's input option for each format we read back. Its VCD reader takes one time unit for
// one sample, so a VCD whose unit is a fraction of the period is read with downsample=units.
std::string inputOption(Format format, int64_t unitsPerSample = 1) {
    // The first column is declared as time and the rest as logic, so the time column does not
    // count as a channel in the checks below.
    if (format == Format::Csv) return "-I csv:column_formats=t,*l ";
    if (format == Format::Vcd && unitsPerSample > 1)
        return "-I vcd:downsample=" + std::to_string(unitsPerSample) + " ";
    return "";
}

// "NAME:0101 0101 ..." lines of sigrok-cli's bits output, joined per channel name.
std::map<std::string, std::string> readBits(const std::string& output) {
    // One channel's bits may be spread over several lines, so rows are appended to: "CLK:0101
    // 0101" followed by "CLK:11" gives CLK the row 0101010111.
    std::map<std::string, std::string> bits;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        const auto colon = line.find(':');
        // Callers fold stderr into the text with 2>&1, so log lines can stand among the rows; a
        // log line with a colon would otherwise add a false channel and upset the channel counts.
        if (colon == std::string::npos || line.starts_with("META") || line.starts_with("sr:")) continue;
        std::string& row = bits[line.substr(0, colon)];
        for (char c : line.substr(colon + 1)) {
            if (c == '0' || c == '1') row += c;
        }
    }
    return bits;
}

// Covers first up to, but not including, first + count, and takes a nonzero sample byte as high.
// No bound is checked, so the range must lie inside the capture.
std::string expectedBits(const Capture& capture, int channel, int64_t first, int64_t count) {
    std::string row;
    for (int64_t i = first; i < first + count; ++i) row += capture.samples[channel][i] ? '1' : '0';
    return row;
}

class SigrokReadBack : public ::testing::TestWithParam<std::tuple<Format, int>> {
protected:
    void SetUp() override {
        if (!test::haveTool("sigrok-cli")) GTEST_SKIP() << "sigrok-cli is not installed";
    }
};

// Each channel count comes with its own unit size and its own rate (5 ns, 25 ns and 2.5 us: VCD
// units of 1 ns, 1 ns and 100 ns).
int64_t periodFor(int channels) {
    // Counts other than 8 and 16 fall through to 2500 ns. vcdUnitsPerSample has to be kept in step
    // with any change here.
    return channels == 8 ? 5 : channels == 16 ? 25 : 2500;
}
// Period divided by VCD unit: 5 / 1 = 5, 25 / 1 = 25 and 2500 / 100 = 25, which is why 16 and 32
// channels share a value.
int64_t vcdUnitsPerSample(int channels) {
    return channels == 8 ? 5 : 25;
}

TEST_P(SigrokReadBack, ShowsRateNamesAndCountAndGivesBackEverySample) {
    const auto [format, channels] = GetParam();
    constexpr int64_t kSamples = 3001;
    const auto slot = test::randomSlot(channels, kSamples, static_cast<uint32_t>(channels));
    const Capture capture{slot.get(), channels, kSamples, periodFor(channels), {"CLK", "", "MOSI"}};
    const std::string path = tempPath("readback." + std::string(formatName(format)));
    ASSERT_EQ(writeCapture(path, format, capture), "");

    const std::string input = inputOption(format, vcdUnitsPerSample(channels));
    const std::string show = run("sigrok-cli " + input + "-i '" + path + "' --show 2>&1");
    // A period of 5 ns gives 1'000'000'000 / 5 = 200000000 Hz. The newline that ends each searched
    // number keeps a longer number with the same first digits from passing.
    EXPECT_NE(show.find("Samplerate: " + std::to_string(1'000'000'000 / periodFor(channels)) + "\n"),
              std::string::npos)
        << show;
    EXPECT_NE(show.find("Logic sample count: " + std::to_string(kSamples) + "\n"), std::string::npos) << show;
    EXPECT_NE(show.find("Channels: " + std::to_string(channels) + "\n"), std::string::npos) << show;
    for (const char* name : {"- CLK: logic", "- CH2: logic", "- MOSI: logic"}) {
        EXPECT_NE(show.find(name), std::string::npos) << show;
    }

    const auto bits = readBits(run("sigrok-cli " + input + "-i '" + path + "' -O bits 2>&1"));
    // The loop below asks only for expected names, so this count is what catches a surplus
    // channel, such as a time column read as logic.
    ASSERT_EQ(static_cast<int>(bits.size()), channels);
    for (int c = 0; c < channels; ++c) {
        const std::string name = c == 0 ? "CLK" : c == 2 ? "MOSI" : "CH" + std::to_string(c + 1);
        ASSERT_TRUE(bits.contains(name)) << name;
        EXPECT_EQ(bits.at(name), expectedBits(capture, c, 0, kSamples)) << name;
    }
    std::filesystem::remove(path);
}

INSTANTIATE_TEST_SUITE_P(Formats, SigrokReadBack,
                         ::testing::Combine(::testing::Values(Format::Sigrok, Format::Vcd, Format::Csv),
                                            ::testing::Values(8, 16, 32)),
                         [](const auto& info) {
                             // GoogleTest needs unique names made of letters, digits and
                             // underscores; format and channel count together give that, ending in
                             // _8ch, _16ch or _32ch.
                             return std::string(formatName(std::get<0>(info.param))) + "_" +
                                    std::to_string(std::get<1>(info.param)) + "ch";
                         });

// CH9 is the first channel past a whole byte of eight, so this checks the offset of the range and
// the upper byte together. At 10 ns one VCD unit is one sample, so no downsample option is passed.
TEST(SigrokReadBackRange, ARangeStartsAtItsFirstSample) {
    if (!test::haveTool("sigrok-cli")) GTEST_SKIP() << "sigrok-cli is not installed";
    const auto slot = test::randomSlot(9, 5000);
    const Capture capture{slot.get(), 9, 5000, 10, {}};
    for (Format format : {Format::Sigrok, Format::Vcd}) {
        const std::string path = tempPath("range." + std::string(formatName(format)));
        ASSERT_EQ(writeCapture(path, format, capture, {1234, 777}), "");
        const auto bits = readBits(run("sigrok-cli -i '" + path + "' -O bits 2>&1"));
        ASSERT_EQ(bits.size(), 9u) << formatName(format);
        EXPECT_EQ(bits.at("CH9"), expectedBits(capture, 8, 1234, 777)) << formatName(format);
        std::filesystem::remove(path);
    }
}

// A UART line written into a session decodes with sigrok's own decoder, as PulseView would.
TEST(SigrokDecode, UartTextInASessionDecodesToTheText) {
    if (!test::haveTool("sigrok-cli")) GTEST_SKIP() << "sigrok-cli is not installed";
    constexpr int kSamplesPerBit = 200;  // 1 Mbaud at 5 ns per sample
    const std::string text = "Vantix!";
    test::Slot slot(new uint8_t[8][VANTIX_SAMPLES_PER_CHANNEL]());
    // The write position while the line is drawn, and the capture's sample count afterwards: 4
    // idle bits, 7 characters of 10 bits and 4 more idle bits are 78 * 200 = 15600 samples.
    int64_t at = 0;
    auto bit = [&](bool level) {
        for (int i = 0; i < kSamplesPerBit; ++i) slot[2][at++] = level ? 1 : 0;
    };
    for (int i = 0; i < 4; ++i) bit(true);  // idle
    // A frame is a low start bit, eight data bits from the lowest up and a high stop bit: 'V' is
    // 0x56 and goes out as 0 1 1 0 1 0 1 0.
    for (char c : text) {
        bit(false);
        for (int b = 0; b < 8; ++b) bit((c >> b) & 1);
        bit(true);
    }
    for (int i = 0; i < 4; ++i) bit(true);
    const std::string path = tempPath("uart.sr");
    // TX is the third name and so belongs to slot[2]; rx=TX binds the decoder to it by that name.
    ASSERT_EQ(writeCapture(path, Format::Sigrok, {slot.get(), 8, at, 5, {"", "", "TX"}}), "");
    const std::string decoded =
        run("sigrok-cli -i '" + path + "' -P uart:rx=TX:baudrate=1000000:format=ascii -A uart=rx-data 2>&1");
    std::string received;
    std::istringstream lines(decoded);
    std::string line;
    while (std::getline(lines, line)) {
        // An annotation line such as "uart-1: V" has exactly one character after its first ": ".
        // Longer texts, log messages among them, fail the size test.
        const auto colon = line.find(": ");
        if (colon != std::string::npos && line.size() == colon + 3) received += line.back();
    }
    EXPECT_EQ(received, text) << decoded;
    std::filesystem::remove(path);
}

// A VCD's value changes by time in femtoseconds: "time name=value ..." per line.
std::string vcdChanges(const std::string& text) {
    // In femtoseconds each of these units is a whole number, so files with different timescales
    // compare equal when their times agree.
    static const std::map<std::string, uint64_t> kUnits = {{"s", 1'000'000'000'000'000},
                                                           {"ms", 1'000'000'000'000},
                                                           {"us", 1'000'000'000},
                                                           {"ns", 1'000'000},
                                                           {"ps", 1'000},
                                                           {"fs", 1}};
    std::istringstream words(text);
    std::map<std::string, std::string> names;  // identifier -> reference
    std::map<uint64_t, std::vector<std::string>> changes;
    uint64_t unit = 0, now = 0;
    for (std::string word; words >> word;) {
        if (word == "$timescale") {
            std::string scale, rest;
            words >> scale;
            // "1ns" splits at its first non-digit into 1 and ns; "1 ns" is digits only here and
            // takes its unit from the next word. An unknown unit makes kUnits.at throw.
            const auto digits = scale.find_first_not_of("0123456789");
            if (digits == std::string::npos) words >> rest;  // "1 ns" or "1ns"
            rest = digits == std::string::npos ? rest : scale.substr(digits);
            unit = std::stoull(scale.substr(0, digits)) * kUnits.at(rest);
        } else if (word == "$var") {
            std::string type, width, id, reference;
            words >> type >> width >> id >> reference;
            names[id] = reference;
        } else if (word[0] == '#') {
            now = std::stoull(word.substr(1)) * unit;
            // Touching the entry records a time even when no value follows it, so a closing
            // timestamp shows up in the result as a line of its own.
            changes[now];
        } else if ((word[0] == '0' || word[0] == '1') && names.contains(word.substr(1))) {
            changes[now].push_back(names[word.substr(1)] + "=" + word[0]);
        }
    }
    std::string out;
    // The map yields ascending times. Sorting within a time removes the order in which
    // simultaneous changes are listed, which may differ between the written file and fst2vcd.
    for (auto& [time, list] : changes) {
        std::sort(list.begin(), list.end());
        out += std::to_string(time);
        for (const auto& change : list) out += " " + change;
        out += "\n";
    }
    return out;
}

// Every interval of the instrument through GTKWave's vcd2fst and back keeps its times, and
// sigrok-cli gives back every sample at the right rate, downsampling where the unit is finer.
TEST(Gtkwave, EveryIntervalKeepsItsTimesThroughFstAndSigrok) {
    if (!test::haveTool("vcd2fst") || !test::haveTool("fst2vcd")) GTEST_SKIP() << "gtkwave is not installed";
    const struct {
        int64_t periodNs;
        int64_t unitsPerSample;
    } intervals[] = {{5, 5}, {10, 1}, {25, 25}, {50, 5}, {100, 1}, {250, 25}, {500, 5}};
    constexpr int64_t kSamples = 2000;
    const auto slot = test::randomSlot(3, kSamples, 11);
    const std::string vcd = tempPath("gtkwave.vcd");
    const std::string fst = tempPath("gtkwave.fst");
    for (auto [period, units] : intervals) {
        const Capture capture{slot.get(), 3, kSamples, period, {"A B", "CLK"}};  // a name with a space, too
        ASSERT_EQ(writeCapture(vcd, Format::Vcd, capture, {100, kSamples - 100}), "");
        const std::string log = run("vcd2fst '" + vcd + "' '" + fst + "' 2>&1; echo rc=$?");
        ASSERT_NE(log.find("rc=0"), std::string::npos) << log;
        // The times the capture says, in femtoseconds: sample 100 at 100 periods.
        std::string expected;
        // i goes one past the last sample, where no channel is read and the line holds the time
        // alone: the moment the last sample ends.
        for (int64_t i = 100; i <= kSamples; ++i) {
            std::vector<std::string> list;
            for (int c = 0; c < 3 && i < kSamples; ++c) {
                // The first instant lists the three channels whatever their level, later ones only
                // those that changed.
                if (i == 100 || (slot[c][i] != 0) != (slot[c][i - 1] != 0)) {
                    list.push_back((c == 0   ? "A_B"
                                    : c == 1 ? "CLK"
                                             : "CH3") +
                                   std::string("=") + (slot[c][i] ? '1' : '0'));
                }
            }
            if (list.empty() && i < kSamples) continue;
            std::sort(list.begin(), list.end());
            expected += std::to_string(static_cast<uint64_t>(i * period) * 1'000'000);
            for (const auto& change : list) expected += " " + change;
            expected += "\n";
        }
        // The written file is checked before its FST copy, so a failure in the second check alone
        // points at the conversion.
        EXPECT_EQ(vcdChanges(test::readFile(vcd)), expected) << period << " ns";
        EXPECT_EQ(vcdChanges(run("fst2vcd '" + fst + "' 2>/dev/null")), expected) << period << " ns";

        if (!test::haveTool("sigrok-cli")) continue;
        const std::string input = inputOption(Format::Vcd, units);
        const std::string show = run("sigrok-cli " + input + "-i '" + vcd + "' --show 2>&1");
        EXPECT_NE(show.find("Samplerate: " + std::to_string(1'000'000'000 / period) + "\n"),
                  std::string::npos)
            << show;
        // sigrok-cli 0.5 starts a downsampled file at time 0, reading low before sample 100.
        const int64_t first = units > 1 ? 0 : 100;
        const auto bits = readBits(run("sigrok-cli " + input + "-i '" + vcd + "' -O bits 2>&1"));
        std::string clk = expectedBits(capture, 1, 100, kSamples - 100);
        // A downsampled file gets 100 low samples in front, 2000 in all; otherwise nothing is
        // inserted and 1900 remain.
        clk.insert(0, static_cast<std::size_t>(100 - first), '0');
        ASSERT_TRUE(bits.contains("CLK")) << period;
        EXPECT_EQ(bits.at("CLK"), clk) << period << " ns";
    }
    std::filesystem::remove(vcd);
    std::filesystem::remove(fst);
}

// A session of unknown rate (an external clock) opens without one.
TEST(SigrokReadBackRange, ASessionWithoutRateOpens) {
    if (!test::haveTool("sigrok-cli")) GTEST_SKIP() << "sigrok-cli is not installed";
    const auto slot = test::randomSlot(4, 300);
    const std::string path = tempPath("norate.sr");
    // A period of 0 stands for the unknown rate; the session must then show no rate at all, not a
    // rate of zero.
    ASSERT_EQ(writeCapture(path, Format::Sigrok, {slot.get(), 4, 300, 0, {}}), "");
    const std::string show = run("sigrok-cli -i '" + path + "' --show 2>&1");
    EXPECT_EQ(show.find("Samplerate"), std::string::npos) << show;
    EXPECT_NE(show.find("Logic sample count: 300\n"), std::string::npos) << show;
    const Capture capture{slot.get(), 4, 300, 0, {}};
    EXPECT_EQ(readBits(run("sigrok-cli -i '" + path + "' -O bits 2>&1")).at("CH4"),
              expectedBits(capture, 3, 0, 300));
    std::filesystem::remove(path);
}

}  // namespace
}  // namespace vantix::exporter
