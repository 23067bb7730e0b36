// Every format read back by the tools users open it with: sigrok-cli (as PulseView reads it) for
// .sr, .vcd and .csv, and GTKWave's vcd2fst for .vcd. Skipped where a tool is not installed.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <tuple>

#include "SampleSlot.h"

namespace vantix::exporter {
namespace {

using test::run;
using test::tempPath;

// sigrok-cli's input option for each format we read back.
std::string inputOption(Format format) {
    return format == Format::Csv ? "-I csv:column_formats=t,*l " : "";
}

// "NAME:0101 0101 ..." lines of sigrok-cli's bits output, joined per channel name.
std::map<std::string, std::string> readBits(const std::string& output) {
    std::map<std::string, std::string> bits;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        const auto colon = line.find(':');
        if (colon == std::string::npos || line.starts_with("META") || line.starts_with("sr:")) continue;
        std::string& row = bits[line.substr(0, colon)];
        for (char c : line.substr(colon + 1)) {
            if (c == '0' || c == '1') row += c;
        }
    }
    return bits;
}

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

// Each channel count comes with its own unit size and its own rate.
int64_t periodFor(int channels) {
    return channels == 8 ? 5 : channels == 16 ? 25 : 2500;
}

TEST_P(SigrokReadBack, ShowsRateNamesAndCountAndGivesBackEverySample) {
    const auto [format, channels] = GetParam();
    constexpr int64_t kSamples = 3001;
    const auto slot = test::randomSlot(channels, kSamples, static_cast<uint32_t>(channels));
    const Capture capture{slot.get(), channels, kSamples, periodFor(channels), {"CLK", "", "MOSI"}};
    const std::string path = tempPath("readback." + std::string(formatName(format)));
    ASSERT_EQ(writeCapture(path, format, capture), "");

    const std::string show = run("sigrok-cli " + inputOption(format) + "-i '" + path + "' --show 2>&1");
    EXPECT_NE(show.find("Samplerate: " + std::to_string(1'000'000'000 / periodFor(channels)) + "\n"),
              std::string::npos)
        << show;
    EXPECT_NE(show.find("Logic sample count: " + std::to_string(kSamples) + "\n"), std::string::npos) << show;
    EXPECT_NE(show.find("Channels: " + std::to_string(channels) + "\n"), std::string::npos) << show;
    for (const char* name : {"- CLK: logic", "- CH2: logic", "- MOSI: logic"}) {
        EXPECT_NE(show.find(name), std::string::npos) << show;
    }

    const auto bits = readBits(run("sigrok-cli " + inputOption(format) + "-i '" + path + "' -O bits 2>&1"));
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
                             return std::string(formatName(std::get<0>(info.param))) + "_" +
                                    std::to_string(std::get<1>(info.param)) + "ch";
                         });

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
    int64_t at = 0;
    auto bit = [&](bool level) {
        for (int i = 0; i < kSamplesPerBit; ++i) slot[2][at++] = level ? 1 : 0;
    };
    for (int i = 0; i < 4; ++i) bit(true);  // idle
    for (char c : text) {
        bit(false);
        for (int b = 0; b < 8; ++b) bit((c >> b) & 1);
        bit(true);
    }
    for (int i = 0; i < 4; ++i) bit(true);
    const std::string path = tempPath("uart.sr");
    ASSERT_EQ(writeCapture(path, Format::Sigrok, {slot.get(), 8, at, 5, {"", "", "TX"}}), "");
    const std::string decoded =
        run("sigrok-cli -i '" + path + "' -P uart:rx=TX:baudrate=1000000:format=ascii -A uart=rx-data 2>&1");
    std::string received;
    std::istringstream lines(decoded);
    std::string line;
    while (std::getline(lines, line)) {
        const auto colon = line.find(": ");
        if (colon != std::string::npos && line.size() == colon + 3) received += line.back();
    }
    EXPECT_EQ(received, text) << decoded;
    std::filesystem::remove(path);
}

TEST(Gtkwave, Vcd2fstAcceptsTheVcd) {
    if (!test::haveTool("vcd2fst")) GTEST_SKIP() << "vcd2fst (gtkwave) is not installed";
    const auto slot = test::randomSlot(32, 20000);
    const Capture capture{slot.get(), 32, 20000, 10, {"A B", "CLK"}};  // a name with a space, too
    const std::string vcd = tempPath("gtkwave.vcd");
    const std::string fst = tempPath("gtkwave.fst");
    ASSERT_EQ(writeCapture(vcd, Format::Vcd, capture), "");
    const std::string log = run("vcd2fst '" + vcd + "' '" + fst + "' 2>&1; echo rc=$?");
    EXPECT_NE(log.find("rc=0"), std::string::npos) << log;
    EXPECT_GT(std::filesystem::file_size(fst), 0u);
    // A 10 ns period is a timescale GTKWave keeps as it is.
    if (test::haveTool("fst2vcd")) {
        const std::string back = run("fst2vcd '" + fst + "' 2>&1");
        EXPECT_NE(back.find("10ns"), std::string::npos) << back.substr(0, 400);
        EXPECT_NE(back.find("A_B"), std::string::npos);
    }
    std::filesystem::remove(vcd);
    std::filesystem::remove(fst);
}

}  // namespace
}  // namespace vantix::exporter
