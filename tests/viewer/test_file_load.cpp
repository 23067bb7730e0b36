// SPDX-License-Identifier: MIT
// Loading a capture file for the viewer: the samples as the whole-file reader gives them, progress
// by chunk, a cancel between chunks, and the one line about channels the viewer leaves out.
#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>
#include <fstream>

#include "export/TextCaptureReader.h"
#include "tests/support/SessionZip.h"
#include "viewer/FileLoad.h"

namespace vantix::viewer {
namespace {

std::string tempFile(const std::string& name) {
    return (std::filesystem::temp_directory_path() / ("viewer-load-" + name)).string();
}

// A session of 8 channels in three chunks (4000 + 4000 + 2000 samples) with the device lines given.
std::string session(const std::string& name, const std::string& device = {}) {
    std::string a(4000, '\x55'), b(4000, '\xAA'), c(2000, '\x0F');
    const std::string path = tempFile(name);
    EXPECT_TRUE(test_support::writeZip(
        path,
        {{"version", "2"},
         {"metadata",
          "[device 1]\ncapturefile=logic-1\ntotal probes=8\nsamplerate=1 MHz\nunitsize=1\n"
          "probe1=CLK\nprobe2=TX\n" +
              device},
         {"logic-1-1", a},
         {"logic-1-2", b},
         {"logic-1-3", c}},
        ZIP_CM_DEFLATE));
    return path;
}

TEST(FileLoad, ReadsAsTheWholeFileReaderWithProgressByChunk) {
    const std::string path = session("chunks.sr");
    std::vector<double> seen;
    const LoadedFile file = loadCaptureFile(path, [&](double f) { seen.push_back(f); });
    ASSERT_TRUE(file.capture) << file.reason;
    std::string error;
    const auto whole = exporter::readSigrokSession(path, error);
    ASSERT_TRUE(whole) << error;
    EXPECT_EQ(file.capture->data, whole->data);
    EXPECT_EQ(file.capture->names, whole->names);
    EXPECT_EQ(file.capture->sampleRateHz, 1'000'000u);
    EXPECT_EQ(seen, (std::vector<double>{0.4, 0.8, 1.0}));
    EXPECT_EQ(leftOutText(file), "");
}

TEST(FileLoad, StopsBetweenChunksWhenCancelledAndSaysWhyAFileIsRefused) {
    const std::string path = session("cancel.sr");
    int asked = 0;
    const LoadedFile cancelled = loadCaptureFile(path, {}, [&] { return ++asked > 2; });
    EXPECT_TRUE(cancelled.cancelled);
    EXPECT_FALSE(cancelled.capture);
    EXPECT_EQ(asked, 3);  // the header, the first chunk, then no more

    const LoadedFile missing = loadCaptureFile(tempFile("missing.sr"));
    EXPECT_FALSE(missing.capture);
    EXPECT_FALSE(missing.cancelled);
    EXPECT_EQ(missing.fault, exporter::SessionFault::Unreadable);
    EXPECT_FALSE(missing.reason.empty());
}

// VCD and CSV by their first bytes or their name, parsed as the command line parses them.
TEST(FileLoad, ReadsVcdAndCsvByTheirStartOrName) {
    struct Case {
        std::string name, text;
        bool opens;
    };
    const std::string vcd =
        "$timescale 1 us $end\n$scope module top $end\n$var wire 1 ! CLK $end\n$upscope $end\n"
        "$enddefinitions $end\n#0\n0!\n#1\n1!\n#2\n0!\n#4\n";
    const std::string csv = "time,CLK,TX\n0,0,1\n1e-6,1,1\n2e-6,0,0\n";
    const Case cases[] = {
        {"a.vcd", vcd, true},          {"a.data", vcd, true},
        {"a.csv", csv, true},          {"b.csv", "CLK,TX\n0,2\n", false},
        {"b.vcd", "$var wire", false}, {"comment.data", ";" + csv, false},
    };
    for (const Case& c : cases) {
        const std::string path = tempFile(c.name);
        std::ofstream(path, std::ios::binary) << c.text;
        double last = 0;
        const LoadedFile file = loadCaptureFile(path, [&](double f) { last = f; });
        EXPECT_TRUE(file.text) << c.name;
        EXPECT_EQ(file.capture.has_value(), c.opens) << c.name << ": " << file.reason;
        std::string error;
        const auto parsed = exporter::parseTextCapture(c.text, error);
        if (!c.opens) {
            EXPECT_EQ(file.fault, exporter::SessionFault::Invalid) << c.name;
            EXPECT_EQ(file.reason, error);
            continue;
        }
        ASSERT_TRUE(parsed);
        EXPECT_EQ(file.capture->data, parsed->data) << c.name;
        EXPECT_EQ(file.capture->names, parsed->names) << c.name;
        EXPECT_EQ(file.capture->sampleRateHz, 1'000'000u) << c.name;
        EXPECT_EQ(last, 1.0);
    }
    // A session is still read as one.
    EXPECT_TRUE(loadCaptureFile(session("session.sr")).capture);
    EXPECT_FALSE(loadCaptureFile(session("session.sr")).text);
}

TEST(FileLoad, NamesTheChannelsItLeavesOutInOneLine) {
    LoadedFile named;
    named.analog = {"A1", "A2"};
    EXPECT_EQ(
        leftOutText(named),
        "アナログチャンネル 2 本（A1、A2）は表示しません（ビューアはロジックチャンネルのみ表示します）。");
    // From a file: the analog channels named in its metadata.
    const LoadedFile file =
        loadCaptureFile(session("analog.sr", "total analog=2\nanalog9=A1\nanalog10=A2\n"));
    ASSERT_TRUE(file.capture) << file.reason;
    EXPECT_EQ(file.analog, (std::vector<std::string>{"A1", "A2"}));
    EXPECT_EQ(file.capture->channels, 2);
}

// Logic channels beyond 32 (a session's 5-byte samples, a CSV of 34 columns) are all shown.
TEST(FileLoad, KeepsEveryLogicChannelBeyondThirtyTwo) {
    std::string probes, samples;
    for (int p = 1; p <= 40; ++p) probes += "probe" + std::to_string(p) + "=D" + std::to_string(p - 1) + "\n";
    for (int i = 0; i < 300; ++i) samples += static_cast<char>(i * 37 % 251);
    const std::string wide = tempFile("wide40.sr");
    ASSERT_TRUE(test_support::writeZip(
        wide,
        {{"version", "2"},
         {"metadata", "[device 1]\ncapturefile=logic-1\ntotal probes=40\nunitsize=5\n" + probes},
         {"logic-1-1", samples.substr(0, 123)},
         {"logic-1-2", samples.substr(123)}},
        ZIP_CM_DEFLATE));
    const LoadedFile forty = loadCaptureFile(wide);
    ASSERT_TRUE(forty.capture) << forty.reason;
    EXPECT_EQ(forty.capture->channels, 40);
    EXPECT_EQ(forty.capture->unitSize, 8);
    EXPECT_EQ(forty.capture->names.back(), "D39");
    EXPECT_EQ(leftOutText(forty), "");
    std::vector<uint8_t> widened;
    for (int i = 0; i < 60; ++i) {
        for (int b = 0; b < 8; ++b) widened.push_back(b < 5 ? static_cast<uint8_t>(samples[5 * i + b]) : 0);
    }
    EXPECT_EQ(forty.capture->data, widened);

    std::string header = "time", row = "0";
    for (int c = 1; c <= 34; ++c) {
        header += ",C" + std::to_string(c);
        row += c % 3 == 0 ? ",1" : ",0";
    }
    const std::string csv = tempFile("wide34.csv");
    std::ofstream(csv, std::ios::binary) << header << "\n" << row << "\n";
    const LoadedFile text = loadCaptureFile(csv);
    ASSERT_TRUE(text.capture) << text.reason;
    EXPECT_EQ(text.capture->channels, 34);
    EXPECT_EQ(text.capture->data, (std::vector<uint8_t>{0x24, 0x49, 0x92, 0x24, 0x01, 0, 0, 0}));
}

}  // namespace
}  // namespace vantix::viewer
