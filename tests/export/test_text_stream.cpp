// SPDX-License-Identifier: MIT
// A VCD or CSV read a block at a time gives the whole read's header and samples, whatever the
// blocks: words and lines cut at every border, samples handed on in more than one block; and a
// fault late in the text is found before the header, so nothing has been written when it is told.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <vector>

#include "export/CaptureExport.h"
#include "export/TextCaptureReader.h"
#include "tests/support/BlockSource.h"
#include "tests/support/TextCaptures.h"

namespace vantix::exporter {
namespace {

using Blocks = vantix::test_support::BlockSource;

struct Streamed {
    bool ok = false;
    std::string error;
    SessionFault fault = SessionFault::None;
    std::optional<capture::LogicCapture> header;
    std::vector<uint8_t> data;
    int blocks = 0;  // calls of onSamples
    std::vector<double> progress;
};

Streamed stream(TextSource& source) {
    Streamed s;
    s.ok = streamTextCapture(
        source,
        [&](const capture::LogicCapture& header) {
            s.header = header;
            return true;
        },
        [&](const uint8_t* samples, int64_t count) {
            ++s.blocks;
            s.data.insert(s.data.end(), samples, samples + count * s.header->unitSize);
            return true;
        },
        s.error, &s.fault, [&](double share) { s.progress.push_back(share); });
    return s;
}

// 10 channels in 2-byte samples, changing irregularly.
capture::LogicCapture tenChannels(int64_t count) {
    capture::LogicCapture c;
    c.channels = 10;
    c.unitSize = 2;
    c.sampleCount = count;
    c.sampleRateHz = 2'000'000;
    for (int i = 0; i < 10; ++i) c.names.push_back(i == 3 ? "DATA" : "CH" + std::to_string(i + 1));
    uint32_t level = 7;
    for (int64_t i = 0; i < count; ++i) {
        if (i % 5 == 0 || i % 301 == 2) level = level * 1103515245u + 12345u;
        c.data.push_back(static_cast<uint8_t>(level >> 8));
        c.data.push_back(static_cast<uint8_t>(level >> 16 & 0x03));
    }
    return c;
}

std::string written(Format format, const capture::LogicCapture& c) {
    std::ostringstream out;
    EXPECT_EQ(writeCapture(out, format,
                           packedCapture(c.data.data(), c.unitSize, c.sampleCount, c.channels, c.sampleRateHz,
                                         c.names)),
              "");
    return out.str();
}

using test_support::kGtkwaveVcd;
using test_support::kSigrokCsv;
using test_support::kSigrokVcd;

TEST(TextStream, EveryBlockSizeGivesTheWholeReadsHeaderAndSamples) {
    const capture::LogicCapture ours = tenChannels(3000);
    // More samples than one block of them holds: 4 MiB of 1-byte samples, then some.
    std::string longVcd =
        "$timescale 1 ns $end\n$var wire 1 ! A $end\n$enddefinitions $end\n#0\n1!\n#1\n0!\n";
    longVcd += "#4194300\n1!\n#4194310\n0!\n#5000000\n";
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"our VCD", written(Format::Vcd, ours)}, {"sigrok-cli's VCD", kSigrokVcd},
        {"GTKWave's VCD", kGtkwaveVcd},          {"our CSV", written(Format::Csv, ours)},
        {"sigrok-cli's CSV", kSigrokCsv},        {"long VCD", longVcd},
    };
    for (const auto& c : cases) {
        std::string error;
        const auto whole = parseTextCapture(c.text, error);
        ASSERT_TRUE(whole) << c.name << ": " << error;
        for (const std::size_t size : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7},
                                       std::size_t{4096}, c.text.size()}) {
            Blocks source(c.text, size);
            const Streamed s = stream(source);
            ASSERT_TRUE(s.ok) << c.name << " in blocks of " << size << ": " << s.error;
            ASSERT_TRUE(s.header) << c.name;
            EXPECT_EQ(s.header->names, whole->names) << c.name << " " << size;
            EXPECT_EQ(s.header->channels, whole->channels) << c.name << " " << size;
            EXPECT_EQ(s.header->unitSize, whole->unitSize) << c.name << " " << size;
            EXPECT_EQ(s.header->sampleCount, whole->sampleCount) << c.name << " " << size;
            EXPECT_EQ(s.header->sampleRateHz, whole->sampleRateHz) << c.name << " " << size;
            EXPECT_TRUE(s.header->data.empty()) << c.name;
            EXPECT_TRUE(s.data == whole->data) << c.name << " in blocks of " << size;
            // Both readings count: the share ends at 1 and never goes back.
            ASSERT_FALSE(s.progress.empty()) << c.name;
            EXPECT_TRUE(std::is_sorted(s.progress.begin(), s.progress.end())) << c.name;
            EXPECT_DOUBLE_EQ(s.progress.back(), 1.0) << c.name;
        }
    }
    // What the readings should find, not only agree on.
    std::string error;
    const auto back = parseTextCapture(written(Format::Vcd, ours), error);
    EXPECT_TRUE(back->data == ours.data);
    EXPECT_EQ(back->names, ours.names);
    EXPECT_TRUE(parseTextCapture(written(Format::Csv, ours), error)->data == ours.data);
    // sigrok-cli's comment gives the rate: changes every 4 us are sampled every microsecond.
    const auto sigrok = parseTextCapture(kSigrokVcd, error);
    EXPECT_EQ(sigrok->sampleRateHz, 1'000'000u);
    EXPECT_EQ(sigrok->sampleCount, 24);
    const auto gtkwave = parseTextCapture(kGtkwaveVcd, error);
    EXPECT_EQ(gtkwave->names, (std::vector<std::string>{"clk", "data[0]"}));
    EXPECT_EQ(gtkwave->sampleRateHz, 200'000'000u);                // changes every 5 ns
    EXPECT_EQ(gtkwave->data, (std::vector<uint8_t>{0, 1, 2, 0}));  // x and z read as low
    Blocks source(longVcd, 4096);
    const Streamed s = stream(source);
    EXPECT_EQ(s.header->sampleCount, 5'000'000);
    EXPECT_EQ(s.blocks, 2);
    EXPECT_EQ(std::count(s.data.begin(), s.data.end(), 1), 1 + 10);
}

TEST(TextStream, AFaultAnywhereIsToldBeforeTheHeader) {
    std::string changes;
    for (int t = 0; t < 20000; ++t) changes += "#" + std::to_string(t) + "\n" + (t % 2 ? "1!\n" : "0!\n");
    const std::string vcd = "$var wire 1 ! A $end\n$enddefinitions $end\n" + changes;
    std::string rows = "time,A,B\n";
    for (int r = 0; r < 20000; ++r) rows += std::to_string(r) + "e-6,1,0\n";
    const struct {
        std::string text, error;
    } cases[] = {
        {vcd + "1?\n", "VCD: a change of an undeclared wire '?'"},
        {vcd + "#5\n", "VCD: a time that is not a number at or after the one before: #5"},
        {vcd + "#1" + std::string(30, '0') + "\n",
         "VCD: a time that is not a number at or after the one before: #1" + std::string(30, '0')},
        {"$var wire 4 ! bus $end\n" + vcd, "VCD: bus is 4 bits wide: only one-bit wires are read"},
        {"$var wire 1 ! A $end\n#0\n1!\n", "VCD: '#0' before $enddefinitions"},
        {rows + "0.02,1,x\n", "CSV: line 20002: column 3 is not 0 or 1"},
        {rows + "0.02,1\n", "CSV: line 20002: column 3 is not 0 or 1"},
        {"; only a comment\n\n", "CSV: no header row"},
        // Pieces no capture has end the reading before they fill memory: a file without line ends,
        // a word without a break, a $var whose $end is missing.
        {std::string(2 << 20, '0'), "CSV: a line of more than 1 MiB"},
        {"$comment " + std::string(2 << 20, 'x') + " $end\n" + vcd, "VCD: a word of more than 1 MiB"},
        {"$var wire 1 ! A\n#0\n" + changes, "VCD: a $var of more than 16 words"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(parseTextCapture(c.text, error));
        EXPECT_EQ(error, c.error);
        Blocks source(c.text, 1000);
        const Streamed s = stream(source);
        EXPECT_FALSE(s.ok) << c.error;
        EXPECT_EQ(s.error, c.error);
        EXPECT_EQ(s.fault, SessionFault::Invalid) << c.error;
        EXPECT_FALSE(s.header) << c.error;
        EXPECT_EQ(s.blocks, 0) << c.error;
    }
    FileText missing(testing::TempDir() + "no-such-capture.vcd");
    const Streamed s = stream(missing);
    EXPECT_FALSE(s.ok);
    EXPECT_EQ(s.fault, SessionFault::Unreadable);
    EXPECT_TRUE(s.error.starts_with("cannot open ")) << s.error;
}

}  // namespace
}  // namespace vantix::exporter
