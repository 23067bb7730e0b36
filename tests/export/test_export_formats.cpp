// SPDX-License-Identifier: MIT
// Each format's exact output on small captures, and the checks on a capture and its range.
#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <sstream>

#include "export/TracePicture.h"
#include "tests/export/SampleSlot.h"

namespace vantix::exporter {
namespace {

using test::comparable;
using test::readFile;
using test::slotFromBits;
using test::tempPath;
using test::zipMember;

TEST(ExportNames, RatesAndFormatsByName) {
    const std::pair<int64_t, const char*> rates[] = {
        {5, "200 MHz"},    {10, "100 MHz"},    {25, "40 MHz"},      {500, "2 MHz"},
        {2500, "400 kHz"}, {1000000, "1 kHz"}, {25000000, "40 Hz"}, {3, "333333333 Hz"}};
    for (auto [period, text] : rates) EXPECT_EQ(sampleRateText(period), text) << period;
    EXPECT_EQ(analyzerPeriodNs(128), 5);
    EXPECT_EQ(analyzerPeriodNs(97), 500);
    EXPECT_EQ(analyzerPeriodNs(16), 25000000);
    EXPECT_EQ(analyzerPeriodNs(0), 0);

    EXPECT_EQ(formatByPath("run.sr"), Format::Sigrok);
    EXPECT_EQ(formatByPath("/tmp/a.b/RUN.VCD"), Format::Vcd);
    EXPECT_EQ(formatByPath("x.csv"), Format::Csv);
    EXPECT_EQ(formatByPath("x.png"), Format::Png);
    EXPECT_EQ(formatByPath("x.txt"), Format::Ascii);
    EXPECT_EQ(formatByPath("x.bin"), std::nullopt);  // raw samples only by name
    EXPECT_EQ(formatByName("bin"), Format::Binary);
    EXPECT_EQ(formatByPath("/tmp/a.b/noext"), std::nullopt);
    EXPECT_EQ(formatByPath(".sr"), std::nullopt);
}

TEST(ExportChecks, RefusesUnusableCapturesAndRanges) {
    const auto slot = slotFromBits({"0101010101"});
    const uint8_t packed[10] = {};
    const Capture good{slot.get(), 1, 10, 5, {}};
    struct Case {
        Capture capture;
        Range range;
        const char* reason;
    } cases[] = {
        {{slot.get(), 0, 10, 5, {}}, {}, "channel count 0"},
        {{slot.get(), 33, 10, 5, {}}, {}, "channel count 33"},
        {{slot.get(), 1, 0, 5, {}}, {}, "sample count 0"},
        {{slot.get(), 1, 262145, 5, {}}, {}, "sample count 262145 is outside"},
        {{slot.get(), 1, 10, -1, {}}, {}, "period is negative"},
        {{nullptr, 1, 10, 5, {}}, {}, "no samples"},
        {packedCapture(packed, 0, 10, 1, 0), {}, "unit size 0"},
        {packedCapture(packed, 5, 2, 1, 0), {}, "unit size 5"},
        {packedCapture(packed, 8, 1, 65, 0), {}, "channel count 65 is outside 1..64"},
        {packedCapture(packed, 1, 10, 9, 0), {}, "channel count 9 does not fit in 1-byte samples"},
        {packedCapture(packed, 1, 0, 8, 0), {}, "sample count 0 is not positive"},
        {packedCapture(packed, 1, 10, 8, 0), {4, 7}, "ends at sample 10, past the last sample 9"},
        {packedCapture(packed, 1, int64_t{1} << 62, 8, 1), {}, "lasts too long for a time axis"},
        {good, {-1, 2}, "starts at sample -1"},
        {good, {10, -1}, "starts at sample 10, outside 0..9"},
        {good, {3, 0}, "empty"},
        {good, {5, 6}, "ends at sample 10, past the last sample 9"},
    };
    const std::string path = tempPath("refused.vcd");
    for (const auto& c : cases) {
        EXPECT_NE(writeCapture(path, Format::Vcd, c.capture, c.range).find(c.reason), std::string::npos)
            << c.reason;
    }
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_NE(writeCapture("/nonexistent/dir/x.csv", Format::Csv, good).find("cannot create /nonexistent"),
              std::string::npos);
    EXPECT_NE(writeCapture("/nonexistent/dir/x.sr", Format::Sigrok, good).find("cannot"), std::string::npos);
}

TEST(ExportVcd, OneWirePerChannelAndOneChangePerLine) {
    const auto slot = slotFromBits({"0110", "0011"});
    const std::string path = tempPath("tiny.vcd");
    // Only one name is given for two channels, so the second falls back to CH2.
    ASSERT_EQ(writeCapture(path, Format::Vcd, {slot.get(), 2, 4, 10, {"CLK"}}), "");
    // Channel 1 rises at sample 1 and falls at 3, channel 2 rises at 2. The closing #4 has no
    // change; it marks the end, one past the last sample, so that the last sample has a length.
    EXPECT_EQ(readFile(path),
              "$version vantix $end\n$timescale 10 ns $end\n$scope module vantix $end\n"
              "$var wire 1 ! CLK $end\n$var wire 1 \" CH2 $end\n$upscope $end\n$enddefinitions $end\n"
              "#0\n$dumpvars\n0!\n0\"\n$end\n#1\n1!\n#2\n1\"\n#3\n0!\n#4\n");
    std::filesystem::remove(path);
}

// GTKWave takes only 1, 10 or 100 of a unit: the coarsest such unit that divides the period, and
// times counted in it; a period none divides (a 3 MHz clock) is rounded to at most 0.1 % of it.
TEST(ExportVcd, TimescaleIsOneTenOrAHundredOfAUnitThatDividesThePeriod) {
    const auto slot = slotFromBits({"0110"});
    struct Case {
        // Either this or rateHz is set and the other is 0. For 250 ns, 100 ns does not divide the
        // period but 10 ns does, which makes 25 units per sample.
        int64_t periodNs;
        // Times are rounded from the capture's start, not added up from a rounded period: at 3 MHz
        // in units of 100 ps, sample 1 is at 3333 but sample 3 is at 10000, not 9999.
        uint64_t rateHz;
        const char* timescale;
        const char* times;  // of the changes at samples 1 and 3, and of the end
    } cases[] = {
        {5, 0, "1 ns", "#5 #15 #20"},
        {10, 0, "10 ns", "#1 #3 #4"},
        {25, 0, "1 ns", "#25 #75 #100"},
        {50, 0, "10 ns", "#5 #15 #20"},
        {100, 0, "100 ns", "#1 #3 #4"},
        {250, 0, "10 ns", "#25 #75 #100"},
        {500, 0, "100 ns", "#5 #15 #20"},
        {2500, 0, "100 ns", "#25 #75 #100"},
        {25'000'000, 0, "1 ms", "#25 #75 #100"},
        {3, 0, "1 ns", "#3 #9 #12"},
        {0, 40'000'000, "1 ns", "#25 #75 #100"},
        {0, 1, "1 s", "#1 #3 #4"},
        {0, 3'000'000, "100 ps", "#3333 #10000 #13333"},
        {0, 24'000'000, "10 ps", "#4167 #12500 #16667"},
    };
    const std::string path = tempPath("timescale.vcd");
    for (const auto& c : cases) {
        Capture capture{slot.get(), 1, 4, c.periodNs, {}};
        capture.rateHz = c.rateHz;
        ASSERT_EQ(writeCapture(path, Format::Vcd, capture), "");
        const std::string text = readFile(path);
        EXPECT_NE(text.find("\n$timescale " + std::string(c.timescale) + " $end\n"), std::string::npos)
            << c.periodNs << " ns, " << c.rateHz << " Hz:\n"
            << text;
        std::string times;
        // Starts at the end of the header. If the #0 line were absent, find would return npos and
        // substr would throw, which fails the test.
        std::istringstream lines(text.substr(text.find("$end\n#0\n")));
        for (std::string line; std::getline(lines, line);) {
            // Collects the time marks after #0 into one line separated by spaces, the form used in
            // the table.
            if (line.starts_with('#') && line != "#0") times += (times.empty() ? "" : " ") + line;
        }
        EXPECT_EQ(times, c.times) << c.periodNs << " ns, " << c.rateHz << " Hz";
    }
    std::filesystem::remove(path);
}

TEST(ExportCsv, HeaderTimeInSecondsAndQuotedNames) {
    const auto slot = slotFromBits({"0110", "0011"});
    const std::string path = tempPath("tiny.csv");
    // The range starts at sample 1, so the first row is at 2500 ns and not at zero. A comma in a
    // name makes it quoted, and a quote inside it is doubled.
    ASSERT_EQ(writeCapture(path, Format::Csv, {slot.get(), 2, 4, 2500, {"a,b", "q\"x"}}, {1, 3}), "");
    EXPECT_EQ(readFile(path), "time,\"a,b\",\"q\"\"x\"\n0.000002500,1,0\n0.000005000,1,1\n0.000007500,0,1\n");
    std::filesystem::remove(path);
}

TEST(ExportSigrok, SessionHoldsVersionMetadataAndPackedSamples) {
    // Channel 9 (index 8) lands in bit 0 of each sample's second byte.
    const auto slot = slotFromBits({"100", "000", "000", "000", "000", "000", "000", "010", "011"});
    const std::string path = tempPath("tiny.sr");
    ASSERT_EQ(writeCapture(path, Format::Sigrok, {slot.get(), 9, 3, 10, {"CLK"}}), "");
    EXPECT_EQ(zipMember(path, "version"), "2");
    EXPECT_EQ(zipMember(path, "metadata"),
              "[global]\nsigrok version=0.5.2\n\n[device 1]\ncapturefile=logic-1\ntotal probes=9\n"
              "samplerate=100 MHz\ntotal analog=0\nprobe1=CLK\nprobe2=CH2\nprobe3=CH3\nprobe4=CH4\n"
              "probe5=CH5\nprobe6=CH6\nprobe7=CH7\nprobe8=CH8\nprobe9=CH9\nunitsize=2\n");
    // Two bytes per sample, low byte first: sample 0 has only channel 1 high (01 00), sample 1 has
    // channels 8 and 9 (80 01), sample 2 has channel 9 (00 01). The length is passed because the
    // bytes include zeros, which would end a plain literal.
    EXPECT_EQ(zipMember(path, "logic-1-1"), std::string("\x01\x00\x80\x01\x00\x01", 6));
    EXPECT_EQ(zipMember(path, "logic-1-2"), "<missing>");

    const auto wide = test::randomSlot(32, 100);
    // Seventeen channels would fit in 3 bytes, but the unit goes from 2 straight to 4.
    for (auto [channels, unit] : {std::pair{8, 1}, {16, 2}, {17, 4}, {32, 4}}) {
        ASSERT_EQ(writeCapture(path, Format::Sigrok, {wide.get(), channels, 100, 5, {}}), "");
        EXPECT_NE(zipMember(path, "metadata").find("unitsize=" + std::to_string(unit) + "\n"),
                  std::string::npos);
        EXPECT_EQ(zipMember(path, "logic-1-1").size(), 100u * unit) << channels;
    }
    std::filesystem::remove(path);
}

TEST(ExportAscii, OneSamplePerColumnOrSummaries) {
    const auto slot = slotFromBits({"0011", "0101"});
    std::ostringstream open;
    // The width of 80 leaves room for one column per sample. The blank name is replaced by CH1 and
    // padded to the same width as SDA.
    writeAscii(open, {slot.get(), 2, 4, 5, {"", "SDA"}}, {}, 80);
    EXPECT_EQ(open.str(), "samples 0..3 of 4, 5 ns per sample (200 MHz)\nCH1 __\"\"\nSDA _\"_\"\n");

    // 48 samples in 16 columns of 3: steady low, one rise, one fall, steady high, two edges.
    const auto busy = slotFromBits({"000011100111010"});
    std::ostringstream squeezed;
    // The label and its space take 4 of the 20 columns, which leaves 16 for 48 samples.
    writeAscii(squeezed, {busy.get(), 1, 48, 1000, {}}, {0, 48}, 20);
    EXPECT_EQ(squeezed.str(),
              "samples 0..47 of 48, 1 us per sample (1 MHz), about 3 per column\nCH1 _/\\\"|___________\n");
}

// A range from sample 1000 is timed from the capture's start in every format that has times.
TEST(ExportTimes, ARangeKeepsTheCapturesTimeOrigin) {
    const auto slot = test::randomSlot(2, 1100);
    const Capture capture{slot.get(), 2, 1100, 5, {}};
    const Range range{1000, 4};
    const std::string path = tempPath("origin");
    // The path has no extension, so the format comes from the argument alone.
    ASSERT_EQ(writeCapture(path, Format::Vcd, capture, range), "");
    const std::string vcd = readFile(path);
    // Sample 1000 at 5 ns is 5000 ns, and the end mark is at 1004 * 5 = 5020.
    EXPECT_NE(vcd.find("$enddefinitions $end\n#5000\n$dumpvars\n"), std::string::npos) << vcd;
    EXPECT_TRUE(vcd.ends_with("\n#5020\n")) << vcd;
    ASSERT_EQ(writeCapture(path, Format::Csv, capture, range), "");
    const std::string csv = readFile(path);
    EXPECT_NE(csv.find("\n0.000005000,"), std::string::npos) << csv;
    // The last row is sample 1003, at 5015 ns; unlike the VCD, the CSV has no entry for the end.
    EXPECT_NE(csv.find("\n0.000005015,"), std::string::npos) << csv;
    std::ostringstream ascii;
    writeAscii(ascii, capture, range, 80);
    EXPECT_TRUE(ascii.str().starts_with("samples 1000..1003 of 1100, 5 ns per sample (200 MHz)\n"))
        << ascii.str();
    std::filesystem::remove(path);
}

// An external clock of unknown rate: no rate is made up; each format says so its own way.
TEST(ExportTimes, UnknownRateIsLeftOutOrMarked) {
    const auto slot = slotFromBits({"0110"});
    // A period of 0 with no rateHz set is how an unknown rate is expressed.
    const Capture capture{slot.get(), 1, 4, 0, {}};
    const std::string path = tempPath("norate");
    ASSERT_EQ(writeCapture(path, Format::Sigrok, capture), "");
    // The samplerate line is left out altogether here.
    EXPECT_EQ(zipMember(path, "metadata"),
              "[global]\nsigrok version=0.5.2\n\n[device 1]\ncapturefile=logic-1\ntotal probes=1\n"
              "total analog=0\nprobe1=CH1\nunitsize=1\n");
    ASSERT_EQ(writeCapture(path, Format::Vcd, capture, {1, 3}), "");
    // Time marks are plain sample numbers. The range starts at sample 1, where the channel is
    // already high, so that level belongs in the initial dump.
    EXPECT_EQ(readFile(path),
              "$version vantix $end\n$comment sample rate unknown: one time unit per sample $end\n"
              "$timescale 1 s $end\n$scope module vantix $end\n$var wire 1 ! CH1 $end\n$upscope $end\n"
              "$enddefinitions $end\n#1\n$dumpvars\n1!\n$end\n#3\n0!\n#4\n");
    ASSERT_EQ(writeCapture(path, Format::Csv, capture, {2, 2}), "");
    // Without a rate the first column holds sample numbers and is headed sample instead of time.
    EXPECT_EQ(readFile(path), "sample,CH1\n2,1\n3,0\n");
    std::ostringstream ascii;
    writeAscii(ascii, capture, {}, 80);
    EXPECT_EQ(ascii.str(), "samples 0..3 of 4, sample rate unknown\nCH1 _\"\"_\n");

    // A rate that is not a whole number of nanoseconds: times rounded to the VCD's 100 ps.
    Capture clocked = capture;
    clocked.rateHz = 3'000'000;
    ASSERT_EQ(writeCapture(path, Format::Csv, clocked), "");
    // Ten decimals instead of nine, because the unit is 100 ps. Sample 2 is at 666.67 ns and
    // rounds up; sample 3 is exactly 1 us.
    EXPECT_EQ(readFile(path), "time,CH1\n0.0000000000,0\n0.0000003333,1\n0.0000006667,1\n0.0000010000,0\n");
    ASSERT_EQ(writeCapture(path, Format::Sigrok, clocked), "");
    EXPECT_NE(zipMember(path, "metadata").find("\nsamplerate=3 MHz\n"), std::string::npos);
    std::ostringstream text;
    writeAscii(text, clocked, {}, 80);
    EXPECT_TRUE(text.str().starts_with("samples 0..3 of 4, 333.333333 ns per sample (3 MHz)\n"))
        << text.str();
    std::filesystem::remove(path);
}

// Packed samples (a session file's: any unit size, any length, stray bits above the channels) give
// the same bytes in every format as the same samples in a slot.
TEST(ExportPacked, EveryFormatWritesTheSameAsFromASlot) {
    constexpr int64_t kSamples = 3000;
    const auto slot = test::randomSlot(32, kSamples, 5);
    // The units include ones wider than needed, such as 16 channels in 4 bytes, so the reader must
    // go by the unit size and not derive it from the channels.
    for (auto [channels, unit] : {std::pair{3, 1}, {8, 1}, {9, 2}, {16, 4}, {32, 4}}) {
        std::vector<uint8_t> packed(kSamples * unit);
        for (int64_t i = 0; i < kSamples; ++i) {
            // Shifting a 32-bit value by 32 is undefined, so the full-width case is handled apart.
            // For 3 channels the word starts with bits 3 to 31 set.
            uint32_t word = channels == 32 ? 0 : ~uint32_t{0} << channels;  // stray bits must not show
            // Slot bytes may be any non-zero value for high, so they are reduced to one bit first.
            for (int c = 0; c < channels; ++c) word |= uint32_t{slot[c][i] != 0} << c;
            for (int b = 0; b < unit; ++b) packed[i * unit + b] = static_cast<uint8_t>(word >> (8 * b));
        }
        const std::vector<std::string> names = {"A", "", "C"};
        // 25 ns here and 40 MHz below are the same rate, so the time columns and headers can match
        // too.
        const Capture fromSlot{slot.get(), channels, kSamples, 25, names};
        const Capture fromPacked = packedCapture(packed.data(), unit, kSamples, channels, 40'000'000, names);
        for (Format format : {Format::Sigrok, Format::Vcd, Format::Csv, Format::Png, Format::Ascii}) {
            for (Range range : {Range{}, Range{1234, 567}}) {
                std::ostringstream a, b;
                ASSERT_EQ(writeCapture(a, format, fromSlot, range), "");
                ASSERT_EQ(writeCapture(b, format, fromPacked, range), "");
                // EXPECT_TRUE on a comparison keeps a mismatch from printing whole binary files.
                EXPECT_TRUE(comparable(format, a.str()) == comparable(format, b.str()))
                    << formatName(format) << ", " << channels << " channels from " << range.first;
            }
        }
    }
}

TEST(ExportPng, TracesInTheWindowGeometryForEveryChannelAndRange) {
    auto slot = test::randomSlot(32, 400);
    for (int i = 0; i < 400; ++i) slot[31][i] = 0xFF;             // channel 32 high throughout
    for (int i = 0; i < 400; ++i) slot[0][i] = i >= 101 ? 1 : 0;  // channel 1 rises at sample 101
    const Capture capture{slot.get(), 32, 400, 5, {}};
    const QImage image = tracePicture(capture, {100, 50});
    // A margin of 15 pixels on the left, one pixel per sample, and 30 on the right.
    ASSERT_EQ(image.width(), 15 + 50 + 30);
    // One blank row of 20 pixels above the 32 channel rows, so channel n starts at y = 20 * n.
    ASSERT_EQ(image.height(), 33 * 20);
    auto black = [&](int x, int y) { return image.pixel(x, y) == qRgb(0, 0, 0); };
    // A steady trace runs from sample 0 to the end point one pixel past the last sample.
    for (int x = 15; x <= 65; ++x) EXPECT_TRUE(black(x, 32 * 20 + 3)) << x;
    EXPECT_FALSE(black(14, 32 * 20 + 3));
    EXPECT_FALSE(black(66, 32 * 20 + 3));
    // The rise between the range's samples 0 and 1: the whole column x = 16 between the levels.
    EXPECT_TRUE(black(15, 35));
    EXPECT_FALSE(black(15, 34));
    for (int y = 23; y <= 35; ++y) EXPECT_TRUE(black(16, y)) << y;
    EXPECT_FALSE(black(16, 22));
    EXPECT_FALSE(black(16, 36));
    // After the edge only the high level is drawn.
    EXPECT_TRUE(black(17, 23));
    EXPECT_FALSE(black(17, 35));
    for (int x = 0; x < image.width(); ++x) EXPECT_FALSE(black(x, 0));

    const std::string path = tempPath("traces.png");
    ASSERT_EQ(writeCapture(path, Format::Png, capture, {100, 50}), "");
    // Both images are converted to one pixel format, since the loaded file need not have the one
    // used for drawing.
    EXPECT_EQ(QImage(QString::fromStdString(path)).convertToFormat(QImage::Format_RGB32),
              image.convertToFormat(QImage::Format_RGB32));
    std::filesystem::remove(path);
}

TEST(ExportPng, PicturesWiderThanLibpngsDefaultLimit) {
    // libpng refuses to write a picture wider than 1,000,000 pixels unless told otherwise; a
    // sigrok-cli capture of a million samples is an ordinary one.
    const std::vector<uint8_t> samples(1'200'000, 0x01);
    std::ostringstream png;
    ASSERT_EQ(writeCapture(png, Format::Png, packedCapture(samples.data(), 1, 1'200'000, 1, 1'000'000)), "");
    const std::string bytes = png.str();
    // The size fields read below end at byte 24; without this a short output would be read out of
    // bounds.
    ASSERT_GT(bytes.size(), 24u);
    EXPECT_EQ(bytes.substr(0, 8), "\x89PNG\r\n\x1A\n");
    auto be32 = [&](std::size_t at) {
        uint32_t v = 0;
        // The cast stops a byte of 0x80 or more from being sign-extended and overwriting the
        // higher bytes.
        for (std::size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<uint8_t>(bytes[at + i]);
        return v;
    };
    // The signature takes 8 bytes and the chunk's length and type 4 each, so the width is at
    // offset 16 and the height at 20.
    EXPECT_EQ(be32(16), 15u + 1'200'000u + 30u);  // IHDR width
    EXPECT_EQ(be32(20), 2u * 20u);                // IHDR height: the blank row and one channel
}

}  // namespace
}  // namespace vantix::exporter
