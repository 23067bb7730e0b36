// Each format's exact output on small captures, and the checks on a capture and its range.
#include <gtest/gtest.h>
#include <zip.h>

#include <QImage>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "SampleSlot.h"
#include "TracePicture.h"

namespace vantix::exporter {
namespace {

using test::slotFromBits;
using test::tempPath;

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// One member of a zip archive, or "<missing>".
std::string zipMember(const std::string& path, const char* name) {
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
    if (!archive) return "<no archive>";
    std::string bytes = "<missing>";
    zip_stat_t stat;
    if (zip_stat(archive, name, 0, &stat) == 0) {
        if (zip_file_t* file = zip_fopen(archive, name, 0)) {
            bytes.assign(stat.size, '\0');
            zip_fread(file, bytes.data(), stat.size);
            zip_fclose(file);
        }
    }
    zip_discard(archive);
    return bytes;
}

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
    EXPECT_EQ(formatByPath("x.bin"), std::nullopt);
    EXPECT_EQ(formatByPath("/tmp/a.b/noext"), std::nullopt);
    EXPECT_EQ(formatByPath(".sr"), std::nullopt);
}

TEST(ExportChecks, RefusesUnusableCapturesAndRanges) {
    const auto slot = slotFromBits({"0101010101"});
    const Capture good{slot.get(), 1, 10, 5, {}};
    struct Case {
        Capture capture;
        Range range;
        const char* reason;
    } cases[] = {
        {{slot.get(), 0, 10, 5, {}}, {}, "channel count 0"},
        {{slot.get(), 33, 10, 5, {}}, {}, "channel count 33"},
        {{slot.get(), 1, 0, 5, {}}, {}, "sample count 0"},
        {{slot.get(), 1, 10, 0, {}}, {}, "period"},
        {{nullptr, 1, 10, 5, {}}, {}, "no samples"},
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
    ASSERT_EQ(writeCapture(path, Format::Vcd, {slot.get(), 2, 4, 5, {"CLK"}}), "");
    EXPECT_EQ(readFile(path),
              "$version vantix $end\n$timescale 5 ns $end\n$scope module vantix $end\n"
              "$var wire 1 ! CLK $end\n$var wire 1 \" CH2 $end\n$upscope $end\n$enddefinitions $end\n"
              "#0\n$dumpvars\n0!\n0\"\n$end\n#1\n1!\n#2\n1\"\n#3\n0!\n#4\n");
    // Periods that are whole microseconds or milliseconds keep a short timescale.
    ASSERT_EQ(writeCapture(path, Format::Vcd, {slot.get(), 1, 4, 25'000'000, {}}, {1, 2}), "");
    EXPECT_NE(readFile(path).find("\n$timescale 25 ms $end\n"), std::string::npos);
    EXPECT_TRUE(readFile(path).ends_with("#0\n$dumpvars\n1!\n$end\n#2\n"));
    std::filesystem::remove(path);
}

TEST(ExportCsv, HeaderTimeInSecondsAndQuotedNames) {
    const auto slot = slotFromBits({"0110", "0011"});
    const std::string path = tempPath("tiny.csv");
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
    EXPECT_EQ(zipMember(path, "logic-1-1"), std::string("\x01\x00\x80\x01\x00\x01", 6));
    EXPECT_EQ(zipMember(path, "logic-1-2"), "<missing>");

    const auto wide = test::randomSlot(32, 100);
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
    writeAscii(open, {slot.get(), 2, 4, 5, {"", "SDA"}}, {}, 80);
    EXPECT_EQ(open.str(), "samples 0..3 of 4, 5 ns per sample (200 MHz)\nCH1 __\"\"\nSDA _\"_\"\n");

    // 48 samples in 16 columns of 3: steady low, one rise, one fall, steady high, two edges.
    const auto busy = slotFromBits({"000011100111010"});
    std::ostringstream squeezed;
    writeAscii(squeezed, {busy.get(), 1, 48, 1000, {}}, {0, 48}, 20);
    EXPECT_EQ(squeezed.str(),
              "samples 0..47 of 48, 1 us per sample (1 MHz), about 3 per column\nCH1 _/\\\"|___________\n");
}

TEST(ExportPng, TracesInTheWindowGeometryForEveryChannelAndRange) {
    auto slot = test::randomSlot(32, 400);
    for (int i = 0; i < 400; ++i) slot[31][i] = 0xFF;             // channel 32 high throughout
    for (int i = 0; i < 400; ++i) slot[0][i] = i >= 101 ? 1 : 0;  // channel 1 rises at sample 101
    const Capture capture{slot.get(), 32, 400, 5, {}};
    const QImage image = tracePicture(capture, {100, 50});
    ASSERT_EQ(image.width(), 15 + 50 + 30);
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
    EXPECT_TRUE(black(17, 23));
    EXPECT_FALSE(black(17, 35));
    for (int x = 0; x < image.width(); ++x) EXPECT_FALSE(black(x, 0));

    const std::string path = tempPath("traces.png");
    ASSERT_EQ(writeCapture(path, Format::Png, capture, {100, 50}), "");
    EXPECT_EQ(QImage(QString::fromStdString(path)).convertToFormat(QImage::Format_RGB32),
              image.convertToFormat(QImage::Format_RGB32));
    std::filesystem::remove(path);
}

}  // namespace
}  // namespace vantix::exporter
