// SPDX-License-Identifier: MIT
// Reading sigrok session files: the ones this project writes, the ones sigrok-cli writes (checked
// sample by sample against sigrok-cli's own reading), and files that are not sessions or are damaged.
#include <gtest/gtest.h>
#include <zip.h>

#include <fstream>
#include <map>
#include <sstream>

#include "export/SigrokSessionReader.h"
#include "export/TextCaptureReader.h"
#include "tests/export/SampleSlot.h"
#include "tests/support/SessionZip.h"

namespace vantix::exporter {
namespace {

using test::run;
using test::tempPath;
using Members = test_support::ZipMembers;

// A zip of the given members, stored uncompressed (so a test can find and spoil their bytes) unless
// another method is named.
std::string writeZip(const std::string& name, const Members& members, int32_t method = ZIP_CM_STORE) {
    const std::string path = tempPath(name);
    EXPECT_TRUE(test_support::writeZip(path, members, method)) << path;
    return path;
}

// The text ends inside the [device 1] group, so the lines passed in belong to that group.
// capturefile=logic-1 ties it to the members logic-1-1 and onwards. Unit size and probes are left
// to the caller, and some cases below leave one of them out to see the file refused.
std::string metadata(const std::string& device) {
    return "[global]\nsigrok version=0.5.2\n\n[device 1]\ncapturefile=logic-1\n" + device;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Channel c's samples as '0'/'1'.
std::string bitsOf(const LogicCapture& capture, int c) {
    // Capture channel c is bit c of the sample word, whatever number the channel had in the file.
    // The row has the form sigrokBits and sigrokCsv give, so both sides compare as strings.
    std::string row;
    for (int64_t i = 0; i < capture.sampleCount; ++i)
        row += (capture::sampleWord(capture, i) >> c) & 1 ? '1' : '0';
    return row;
}

TEST(SigrokReader, ReadsBackWhatTheExporterWrites) {
    // The counts cover the three unit sizes: 3 and 8 channels pack into 1 byte, 13 and 16 into 2,
    // and 32 into 4.
    for (int channels : {3, 8, 13, 16, 32}) {
        constexpr int64_t kSamples = 5001;
        const auto slot = test::randomSlot(channels, kSamples, static_cast<uint32_t>(channels));
        const Capture capture{slot.get(), channels, kSamples, 25, {"CLK", "", "MOSI"}};
        const std::string path = tempPath("reader-own.sr");
        ASSERT_EQ(writeCapture(path, Format::Sigrok, capture), "");

        std::string error;
        const auto read = readSigrokSession(path, error);
        ASSERT_TRUE(read) << error;
        // The packed slot gives the expected names and data as a whole. The loop further down
        // compares with the slot itself, so the test does not rest on this conversion alone.
        const LogicCapture expected = capture::logicCaptureFromSlot(capture);
        EXPECT_EQ(read->channels, channels);
        EXPECT_EQ(read->unitSize, channels <= 8 ? 1 : channels <= 16 ? 2 : 4);
        EXPECT_EQ(read->sampleCount, kSamples);
        EXPECT_EQ(read->sampleRateHz, 40'000'000u);
        EXPECT_EQ(read->names, expected.names);
        EXPECT_EQ(read->names[1], "CH2");
        // Compared as a plain condition, so a mismatch prints the channel count and not up to
        // 20004 bytes of data.
        EXPECT_TRUE(read->data == expected.data) << channels << " channels";
        for (int c = 0; c < channels; ++c) {
            for (int64_t i : {int64_t{0}, int64_t{1}, kSamples / 2, kSamples - 1}) {
                ASSERT_EQ((capture::sampleWord(*read, i) >> c) & 1, slot[c][i] != 0 ? 1u : 0u)
                    << c << " " << i;
            }
        }
    }
}

// sigrok-cli's "-O bits" rows joined per channel name.
std::map<std::string, std::string> sigrokBits(const std::string& path) {
    // The command mixes stderr into the rows, so lines beginning with libsigrok or Acq are passed
    // over. A name enters the map only with its first bit, so a line without bits adds no channel.
    std::map<std::string, std::string> bits;
    std::istringstream lines(run("sigrok-cli -i '" + path + "' -O bits 2>&1"));
    std::string line;
    while (std::getline(lines, line)) {
        const auto colon = line.find(':');
        if (colon == std::string::npos || line.starts_with("libsigrok") || line.starts_with("Acq")) continue;
        for (char c : line.substr(colon + 1)) {
            if (c == '0' || c == '1') bits[line.substr(0, colon)] += c;
        }
    }
    return bits;
}

struct DemoCase {
    // The width of the demo device; channels names the ones recorded, which may be fewer.
    int deviceChannels;
    std::vector<std::string> channels;
    // The text for the command line. rateHz is the same value as the reader must report it, so the
    // two change together.
    const char* rate;
    uint64_t rateHz;
    int samples;
    int unitSize;
};

// The demo device's samples are not known in advance, so sigrok-cli both writes the file and gives
// the reference reading. Some cases leave gaps between channels: D0, D1, D9 and D15 lie at bits 0,
// 1, 9 and 15 of a 2-byte sample and must come back as bits 0 to 3 of a 1-byte one.
TEST(SigrokReader, ReadsSigrokCliDemoCapturesLikeSigrokCli) {
    if (!test::haveTool("sigrok-cli")) GTEST_SKIP() << "sigrok-cli is not installed";
    // sigrok-cli writes 4096-byte chunks: the larger captures span many, ending in a partial one.
    const DemoCase cases[] = {
        {8, {"D0", "D1", "D2", "D3", "D4", "D5", "D6", "D7"}, "1MHz", 1'000'000, 3000, 1},
        {8, {"D0", "D2", "D5"}, "250kHz", 250'000, 9000, 1},
        {16, {"D0", "D1", "D9", "D15"}, "2MHz", 2'000'000, 20001, 2},
        {32, {"D0", "D5", "D17", "D31"}, "100kHz", 100'000, 5000, 4},
    };
    for (const auto& demo : cases) {
        std::string list;
        for (const auto& name : demo.channels) list += (list.empty() ? "" : ",") + name;
        const std::string path = tempPath("reader-demo.sr");
        // The cases share one path, so without this a failed run could leave the previous case's
        // file to be read in its place.
        std::filesystem::remove(path);
        run("sigrok-cli -d demo:logic_channels=" + std::to_string(demo.deviceChannels) + " --channels " +
            list + " -c samplerate=" + demo.rate + " --samples " + std::to_string(demo.samples) + " -o '" +
            path + "' 2>&1");
        std::string error;
        const auto read = readSigrokSession(path, error);
        ASSERT_TRUE(read) << list << ": " << error;
        EXPECT_EQ(read->channels, static_cast<int>(demo.channels.size())) << list;
        EXPECT_EQ(read->unitSize, capture::unitSizeFor(read->channels)) << list;
        EXPECT_EQ(read->sampleCount, demo.samples) << list;
        EXPECT_EQ(read->sampleRateHz, demo.rateHz) << list;
        EXPECT_EQ(read->names, demo.channels);
        const auto expected = sigrokBits(path);
        for (int c = 0; c < read->channels; ++c) {
            ASSERT_TRUE(expected.contains(demo.channels[c])) << demo.channels[c];
            EXPECT_EQ(bitsOf(*read, c), expected.at(demo.channels[c])) << list << " " << demo.channels[c];
        }
    }
}

// sigrok-cli's "-O csv" columns of logic channels, by name.
std::map<std::string, std::string> sigrokCsv(const std::string& path) {
    // stderr is dropped so that only CSV is parsed. The parsing goes by order: lines starting with
    // ';' are comments, the first other line gives the column types, and those after it are
    // samples.
    std::istringstream lines(run("sigrok-cli -i '" + path + "' -O csv 2>/dev/null"));
    std::vector<std::string> names;
    std::vector<bool> logic;
    std::map<std::string, std::string> bits;
    const auto split = [](const std::string& line) {
        std::vector<std::string> fields;
        std::istringstream in(line);
        for (std::string field; std::getline(in, field, ',');) fields.push_back(field);
        return fields;
    };
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("; Channels")) {
            // From a line such as "; Channels (2/8): D0, D2" the text after the first ": " is
            // split at the commas and leading spaces are cut, leaving D0 and D2.
            std::string list = line.substr(line.find(": ") + 2);
            for (std::string& name : split(list)) names.push_back(name.substr(name.find_first_not_of(' ')));
        } else if (line.starts_with(";")) {
            continue;
        } else if (logic.empty()) {
            // Types and names are matched by position. An analog column keeps its place as false,
            // so the logic columns after it stay paired with their names.
            for (const auto& type : split(line)) logic.push_back(type == "logic");
        } else {
            const auto fields = split(line);
            for (std::size_t c = 0; c < fields.size() && c < names.size() && c < logic.size(); ++c) {
                if (logic[c]) bits[names[c]] += fields[c];
            }
        }
    }
    return bits;
}

// Each kind of session people keep, read as sigrok-cli reads it: every logic channel it shows
// that the capture holds, sample by sample, and what is left out named in one line.
TEST(SigrokReader, ReadsEveryKindOfSessionLikeSigrokCli) {
    if (!test::haveTool("sigrok-cli")) GTEST_SKIP() << "sigrok-cli is not installed";
    const auto demo = [](const std::string& name, const std::string& args) {
        const std::string path = tempPath(name);
        std::filesystem::remove(path);
        run("sigrok-cli -d demo" + args + " -o '" + path + "' 2>&1");
        return path;
    };
    std::string v1Samples;
    for (int i = 0; i < 300; ++i) v1Samples += static_cast<char>(i * 37 % 256);
    struct Case {
        std::string path;
        int channels;
        uint64_t rateHz;
        std::string note;  // empty: nothing left out
    };
    const Case cases[] = {
        // Version 1: one member named by capturefile, written by sigrok 0.1-era releases.
        {writeZip("reader-v1.sr",
                  {{"version", "1"},
                   {"metadata",
                    "[global]\nsigrok version=0.1.2\n\n[device 1]\ndriver=demo\ncapturefile=logic\n"
                    "unitsize=1\ntotal probes=8\nsamplerate=1 MHz\nprobe1=CLK\nprobe2=DATA\n"
                    "probe4=X\n"},
                   {"logic", v1Samples}},
                  ZIP_CM_DEFLATE),
         3, 1'000'000, ""},
        // More probes declared than the unit holds, the recorded ones fitting; no sample rate.
        {writeZip("reader-norate.sr", {{"version", "2"},
                                       {"metadata",
                                        "[device 1]\ncapturefile=logic-1\nunitsize=1\n"
                                        "total probes=16\nprobe1=A\nprobe3=B\n"},
                                       {"logic-1-1", v1Samples}}),
         2, 0, ""},
        {demo("reader-gapped.sr", " -C D0,D2,D5,D7 --samples 50"), 4, 200'000, ""},
        // Many 4 KiB chunks and a partial last one.
        {demo("reader-chunks.sr", " -C D1,D6 --samples 10001"), 2, 200'000, ""},
        // Analog alongside: sigrok-cli's CSV interleaves its rows, so the bits are taken from "-O bits".
        {demo("reader-analog.sr", ":analog_channels=2 -C D1,D6,A1 --samples 64"), 2, 200'000,
         "left out: 1 analog channel (A1)"},
        // 5-byte samples in 4 KiB chunks: samples straddle the chunks.
        {demo("reader-34.sr", ":logic_channels=40 -C D0,D1,D33,D39 --samples 3000"), 4, 200'000, ""},
        {demo("reader-64.sr", ":logic_channels=64 -C D0,D31,D32,D63 --samples 300"), 4, 200'000, ""},
        // Beyond 32 channels: 5-byte samples with gaps, closed up into 8-byte ones; and 8-byte samples
        // of every probe, kept as they are.
        {demo("reader-36of40.sr",
              ":logic_channels=40 --samples 100 -C "
              "D0,D1,D2,D3,D4,D5,D6,D7,D8,D9,D10,D11,D12,D13,D14,D15,D16,D17,D18,D19,D20,D21,D22,D23,D24,"
              "D25,D26,D27,D28,D29,D30,D31,D32,D35,D38,D39"),
         36, 200'000, ""},
        {demo("reader-all64.sr", ":logic_channels=64:analog_channels=0 --samples 2000"), 64, 200'000, ""},
    };
    for (const auto& c : cases) {
        std::string error;
        std::string note = "stale";
        const auto read = readSigrokSession(c.path, error, {}, nullptr, &note);
        ASSERT_TRUE(read) << c.path << ": " << error;
        EXPECT_EQ(read->channels, c.channels) << c.path;
        EXPECT_EQ(read->sampleRateHz, c.rateHz) << c.path;
        EXPECT_EQ(note, c.note) << c.path;
        const auto expected =
            c.note.find("analog") == std::string::npos ? sigrokCsv(c.path) : sigrokBits(c.path);
        ASSERT_GE(expected.size(), static_cast<std::size_t>(read->channels)) << c.path;
        for (int ch = 0; ch < read->channels; ++ch) {
            ASSERT_TRUE(expected.contains(read->names[ch])) << c.path << " " << read->names[ch];
            const std::string& bits = expected.at(read->names[ch]);
            EXPECT_EQ(static_cast<int64_t>(bits.size()), read->sampleCount) << c.path;
            EXPECT_EQ(bitsOf(*read, ch), bits) << c.path << " " << read->names[ch];
        }
    }
}

// Captures of more channels than an analyzer slot holds, in 8-byte samples: every streaming
// format read back equal, and the session file read by sigrok-cli as it was written.
TEST(SigrokReader, ReadsBackWideCapturesInEveryFormat) {
    for (int channels : {33, 40, 64}) {
        constexpr int64_t kSamples = 3001;
        std::vector<uint8_t> data(kSamples * 8);
        uint64_t x = 0x9E3779B97F4A7C15u * static_cast<uint64_t>(channels);
        for (int64_t i = 0; i < kSamples; ++i) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            const uint64_t word = channels == 64 ? x : x & ((uint64_t{1} << channels) - 1);
            for (int b = 0; b < 8; ++b) data[i * 8 + b] = static_cast<uint8_t>(word >> (8 * b));
        }
        const Capture capture = packedCapture(data.data(), 8, kSamples, channels, 1'000'000, {"CLK"});
        // The picture and the terminal view draw every channel too.
        std::ostringstream ascii;
        writeAscii(ascii, capture, {}, 60);
        EXPECT_NE(ascii.str().find("\nCH" + std::to_string(channels) + " "), std::string::npos)
            << ascii.str();
        EXPECT_EQ(writeCapture(tempPath("reader-wide.png"), Format::Png, capture, {0, 100}), "");
        for (const Format format : {Format::Sigrok, Format::Vcd, Format::Csv, Format::Binary}) {
            const std::string path = tempPath("reader-wide." + std::string(formatName(format)));
            ASSERT_EQ(writeCapture(path, format, capture), "");
            if (format == Format::Binary) {
                EXPECT_TRUE(readFile(path) == std::string(data.begin(), data.end())) << channels;
                continue;
            }
            std::string error;
            const auto read = format == Format::Sigrok ? readSigrokSession(path, error)
                                                       : parseTextCapture(readFile(path), error);
            ASSERT_TRUE(read) << formatName(format) << ": " << error;
            EXPECT_EQ(read->channels, channels) << formatName(format);
            EXPECT_EQ(read->unitSize, 8) << formatName(format);
            EXPECT_EQ(read->sampleRateHz, 1'000'000u) << formatName(format);
            EXPECT_EQ(read->names.front(), "CLK");
            EXPECT_EQ(read->names.back(), "CH" + std::to_string(channels));
            EXPECT_TRUE(read->data == data) << formatName(format) << " " << channels << " channels";
            if (format == Format::Sigrok && test::haveTool("sigrok-cli")) {
                const auto expected = sigrokCsv(path);
                for (int c = 0; c < channels; ++c)
                    EXPECT_EQ(expected.at(read->names[c]), bitsOf(*read, c)) << channels << " " << c;
            }
        }
    }
}

TEST(SigrokReader, ClosesUpChannelsTheFileLeavesOutAndTakesABareChunkName) {
    // Bits 0, 2 and 5 listed out of 8; a 64-channel device's 8-byte samples with two listed.
    const std::string narrow = writeZip(
        "reader-gaps.sr", {{"version", "2"},
                           {"metadata", metadata("total probes=8\nsamplerate=3.5 MHz\nprobe1=A\nprobe3=\n"
                                                 "probe6=C\nunitsize=1\n")},
                           {"logic-1", std::string("\x01\x04\x20\xFF\xDA", 5)}});
    std::string error;
    const auto read = readSigrokSession(narrow, error);
    ASSERT_TRUE(read) << error;
    EXPECT_EQ(read->channels, 3);
    EXPECT_EQ(read->unitSize, 1);
    EXPECT_EQ(read->sampleRateHz, 3'500'000u);
    EXPECT_EQ(read->names, (std::vector<std::string>{"A", "CH3", "C"}));  // CHn: sigrok's probe n
    EXPECT_EQ(read->probes, (std::vector<int>{1, 3, 6}));
    EXPECT_EQ(read->data, (std::vector<uint8_t>{0x01, 0x02, 0x04, 0x07, 0x00}));

    std::string wide(16, '\0');
    wide[7] = '\x80';  // sample 0: bit 63
    wide[8] = '\x01';  // sample 1: bit 0
    const auto both = readSigrokSession(
        writeZip("reader-wide.sr",
                 {{"version", "2\n"},
                  {"metadata", metadata("total probes=64\nprobe1=LO\nprobe64=HI\nunitsize=8\n")},
                  {"logic-1-1", wide}}),
        error);
    ASSERT_TRUE(both) << error;
    EXPECT_EQ(both->sampleRateHz, 0u);
    EXPECT_EQ(both->data, (std::vector<uint8_t>{0x02, 0x01}));

    // 64 probes with probe 2 left out: 63 channels, the last of them bit 62 of the capture's 8 bytes.
    std::string most;
    for (int p = 1; p <= 64; ++p)
        if (p != 2) most += "probe" + std::to_string(p) + "=P" + std::to_string(p) + "\n";
    const auto gapped = readSigrokSession(
        writeZip("reader-63.sr", {{"version", "2"},
                                  {"metadata", metadata("total probes=64\n" + most + "unitsize=8\n")},
                                  {"logic-1-1", wide}}),
        error);
    ASSERT_TRUE(gapped) << error;
    EXPECT_EQ(gapped->channels, 63);
    EXPECT_EQ(gapped->unitSize, 8);
    EXPECT_EQ(gapped->names.back(), "P64");
    EXPECT_EQ(capture::sampleWord(*gapped, 0), uint64_t{1} << 62);
    EXPECT_EQ(capture::sampleWord(*gapped, 1), 1u);

    // 3-byte samples with 17 of 24 channels listed: the capture's 4-byte unit is wider than the
    // file's, so the samples cannot be closed up where they lie.
    std::string listed;
    for (int p = 1; p <= 24; ++p)
        if (p != 2 && p != 4 && p != 6 && p != 8 && p != 10 && p != 12 && p != 14)
            listed += "probe" + std::to_string(p) + "=P" + std::to_string(p) + "\n";
    const auto wider = readSigrokSession(
        writeZip("reader-wider.sr", {{"version", "2"},
                                     {"metadata", metadata("total probes=24\n" + listed + "unitsize=3\n")},
                                     {"logic-1-1", std::string("\x01\x00\x80\xFF\xFF\xFF", 6)}}),
        error);
    ASSERT_TRUE(wider) << error;
    EXPECT_EQ(wider->channels, 17);
    EXPECT_EQ(wider->unitSize, 4);
    EXPECT_EQ(wider->data, (std::vector<uint8_t>{0x01, 0x00, 0x01, 0x00, 0xFF, 0xFF, 0x01, 0x00}));
}

TEST(SigrokReader, ReadsTheMetadataAsAKeyFile) {
    // Comments, spaces around '=', escapes kept as written, and another device's group ignored.
    const auto read = [](const std::string& name, const std::string& text) {
        std::string error;
        auto capture = readSigrokSession(
            writeZip(name, {{"version", "2"}, {"metadata", text}, {"logic-1-1", std::string("\x01\x02", 2)}}),
            error);
        // Holds for both outcomes: a file that is refused must come with a reason.
        EXPECT_TRUE(capture || !error.empty());
        return std::pair{std::move(capture), error};
    };
    const auto [capture, error] =
        read("reader-keyfile.sr",
             "# by hand\n[global]\nsigrok version=0.5.2\n\n[device 1]\n# the probes\n"
             "capturefile = logic-1\ntotal probes = 2\nsamplerate = 1 MHz  \n"
             "probe1 = クロック A\\s\nunitsize=1\n\n[device 2]\nprobe2=X\n");
    ASSERT_TRUE(capture) << error;
    EXPECT_EQ(capture->sampleRateHz, 1'000'000u);
    // total probes says 2, but this group names only probe1, so one channel is read. The file
    // holds a backslash and an s, which stay two characters instead of turning into a space.
    EXPECT_EQ(capture->names, std::vector<std::string>{"クロック A\\s"});  // probe2 is device 2's

    // A line outside any group is no key file (libsigrok refuses it too).
    const auto [none, reason] =
        read("reader-notkeyfile.sr", "total probes=2\n[device 1]\ncapturefile=logic-1\n");
    EXPECT_FALSE(none);
    EXPECT_TRUE(reason.starts_with("not a sigrok session: its metadata is not a key file: ")) << reason;
}

TEST(SigrokReader, RefusesFilesThatAreNotWholeSessionsWithAReason) {
    // Complete metadata, so the rows below that use it are refused for what is wrong in their
    // other members.
    const std::string good = metadata("total probes=2\nsamplerate=1 MHz\nprobe1=A\nprobe2=B\nunitsize=1\n");
    const std::string samples = "\x01\x02\x03\x00\x01\x02\x03\x00";
    const std::string own = tempPath("reader-own-good.sr");
    // Random samples hardly compress, so the 200000 bytes they pack into fill most of the archive
    // and its middle falls among them. The garbled copy below depends on that.
    const auto slot = test::randomSlot(16, 100000, 7);
    ASSERT_EQ(writeCapture(own, Format::Sigrok, Capture{slot.get(), 16, 100000, 5, {}}), "");
    const std::string bytes = readFile(own);

    const std::string text = tempPath("reader-text.sr");
    writeFile(text, "[device 1]\nthis is not a zip\n");
    const std::string empty = tempPath("reader-empty.sr");
    writeFile(empty, "");
    const std::string truncated = tempPath("reader-truncated.sr");
    // A zip keeps its directory at the end, so the first half still begins like an archive but has
    // lost the directory. The table expects this to be told apart from a file that was never a
    // zip.
    writeFile(truncated, bytes.substr(0, bytes.size() / 2));
    // A flipped byte amid the deflated samples: they no longer inflate, or not to their checksum.
    const std::string garbled = tempPath("reader-garbled.sr");
    std::string garbledBytes = bytes;
    garbledBytes[garbledBytes.size() / 2] ^= 0x55;
    writeFile(garbled, garbledBytes);
    const std::string spoiled = writeZip(
        "reader-crc.sr", {{"version", "2"}, {"metadata", good}, {"logic-1-1", "SAMPLES-SAMPLES-SAMPLES"}});
    std::string spoiledBytes = readFile(spoiled);
    // The member is stored uncompressed, so its text can be found in the archive. Changing one
    // letter leaves the zip structure whole, but the data no longer match the recorded checksum.
    spoiledBytes[spoiledBytes.find("SAMPLES-SAMPLES")] = 'X';
    writeFile(spoiled, spoiledBytes);

    // A path and a part of the reason expected for it. The garbled row stops at "logic-1-" because
    // the chunk that is hit depends on the archive's layout. Probe 12 is bit 11 and needs a second
    // byte, so a unit size of 1 cannot hold it.
    const std::pair<std::string, std::string> cases[] = {
        {tempPath("reader-no-such-file.sr"), "cannot open"},
        {text, "not a zip archive"},
        {empty, "not a zip archive"},
        {truncated, "damaged or truncated file"},
        {spoiled, "damaged data in logic-1-1"},
        {garbled, "damaged data in logic-1-"},
        {writeZip("reader-noversion.sr", {{"metadata", good}, {"logic-1-1", samples}}), "no version entry"},
        {writeZip("reader-v3.sr", {{"version", "3"}, {"metadata", good}, {"logic-1-1", samples}}),
         "version '3' is not supported"},
        {writeZip("reader-nometa.sr", {{"version", "2"}, {"logic-1-1", samples}}), "no metadata entry"},
        {writeZip("reader-nodata.sr", {{"version", "2"}, {"metadata", good}}), "no logic-1-1 data"},
        {writeZip("reader-gap.sr",
                  {{"version", "2"}, {"metadata", good}, {"logic-1-1", samples}, {"logic-1-3", samples}}),
         "logic-1-2 is missing but logic-1-3 is there"},
        {writeZip("reader-rate.sr",
                  {{"version", "2"},
                   {"metadata", metadata("total probes=2\nsamplerate=fast\nprobe1=A\nunitsize=1\n")},
                   {"logic-1-1", samples}}),
         "bad sample rate in the metadata: 'fast'"},
        {writeZip("reader-unit.sr", {{"version", "2"},
                                     {"metadata", metadata("total probes=12\nprobe12=A\nunitsize=1\n")},
                                     {"logic-1-1", samples}}),
         "probe12 does not fit a unit size of 1"},
        {writeZip("reader-nounit.sr", {{"version", "2"},
                                       {"metadata", metadata("total probes=2\nprobe1=A\n")},
                                       {"logic-1-1", samples}}),
         "bad unit size"},
        {writeZip("reader-probe.sr", {{"version", "2"},
                                      {"metadata", metadata("total probes=2\nprobe3=A\nunitsize=1\n")},
                                      {"logic-1-1", samples}}),
         "probe3 is beyond the 2 channels"},
        {writeZip("reader-noprobes.sr", {{"version", "2"},
                                         {"metadata", metadata("total probes=2\nunitsize=1\n")},
                                         {"logic-1-1", samples}}),
         "lists no logic channels"},
        {writeZip("reader-halfsample.sr", {{"version", "2"},
                                           {"metadata", metadata("total probes=16\nprobe1=A\nunitsize=2\n")},
                                           {"logic-1-1", "abc"}}),
         "3 bytes of samples are not whole 2-byte samples"},
        {writeZip("reader-analog.sr", {{"version", "2"}, {"metadata", "[device 1]\ntotal analog=1\n"}}),
         "no logic data"},
    };
    for (const auto& [path, reason] : cases) {
        // A value the reader has to replace; the last check in the loop fails if it is still
        // there.
        std::string error = "stale";
        EXPECT_FALSE(readSigrokSession(path, error)) << path;
        EXPECT_NE(error.find(reason), std::string::npos) << path << ": " << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        EXPECT_FALSE(error.empty() || error == "stale") << path;
    }
}

// A file's sizes are claims. A claim its compressed bytes cannot hold is refused before anything is
// allocated for it; samples that really are there (a zip bomb, in one chunk or many) count against
// the limit before they are inflated; a chunk holding more or less than it claims is damaged.
TEST(SigrokReader, RefusesSizeClaimsAndBombsBeyondTheLimitBeforeTakingMemory) {
    // 1 MiB, which 16 chunks of 64 KiB zeros reach exactly, so the cases can cross it with a few
    // MiB of samples.
    constexpr uint64_t kLimit = 1 << 20;
    const std::string zeros(64 << 10, '\0');
    const std::string ones(1000, '\x01');
    // Chunks are numbered from 1 in the order given. With a unit size of 1 a byte is a sample, so
    // a limit in bytes is also a sample count.
    auto session = [&](const std::string& name, const std::vector<std::string>& chunks, int32_t method) {
        Members members{{"version", "2"}, {"metadata", metadata("total probes=8\nprobe1=A\nunitsize=1\n")}};
        for (std::size_t i = 0; i < chunks.size(); ++i)
            members.push_back({"logic-1-" + std::to_string(i + 1), chunks[i]});
        return writeZip(name, members, method);
    };
    auto claiming = [&](const std::string& name, const std::vector<std::string>& chunks, int32_t method,
                        uint32_t claim) {
        // Writes a consistent session first, then overwrites the size recorded for its last chunk.
        // The compressed bytes stay as they were, so claim and contents disagree.
        const std::string path = session(name, chunks, method);
        EXPECT_TRUE(test_support::claimSize(path, "logic-1-" + std::to_string(chunks.size()), claim));
        return path;
    };
    // Deflate expands by about 1032 to 1 at most, so the few bytes that 1000 equal ones shrink to
    // cannot give 4294967280.
    const std::string fourGiB = claiming("reader-claims-4g.sr", {ones}, ZIP_CM_DEFLATE, 0xFFFFFFF0);
    const std::vector<std::string> bomb(64, zeros);  // 4 MiB that deflate to a few KiB
    // fault separates a file that contradicts itself (Invalid) from one whose samples pass the
    // limit (TooLarge). In the row of 64 chunks the first 16 come to exactly 1048576 bytes and are
    // allowed, so the seventeenth is the one named.
    const struct {
        std::string path;
        SessionFault fault;
        std::string reason;
    } cases[] = {
        {fourGiB, SessionFault::Invalid, "logic-1-1: claims 4294967280 bytes of samples from "},
        {claiming("reader-claims-later.sr", {ones, ones, ones}, ZIP_CM_DEFLATE, 0xFFFFFF00),
         SessionFault::Invalid, "logic-1-3: claims 4294967040 bytes of samples from "},
        {claiming("reader-claims-stored.sr", {ones}, ZIP_CM_STORE, 1 << 30), SessionFault::Invalid,
         "logic-1-1: claims 1073741824 bytes of samples from 1000 stored bytes"},
        {claiming("reader-holds-more.sr", {zeros}, ZIP_CM_DEFLATE, 1000), SessionFault::Invalid,
         "damaged data in logic-1-1"},
        // bzip2 has no bound on its ratio: its chunks are read a piece at a time, to their claim.
        {claiming("reader-bz-holds-more.sr", {zeros}, ZIP_CM_BZIP2, 1000), SessionFault::Invalid,
         "logic-1-1 is longer than the archive says"},
        {claiming("reader-bz-holds-less.sr", {ones}, ZIP_CM_BZIP2, 1 << 16), SessionFault::Invalid,
         "logic-1-1 is shorter than the archive says"},
        {session("reader-bomb.sr", {std::string(8 << 20, '\0')}, ZIP_CM_DEFLATE), SessionFault::TooLarge,
         "logic-1-1: the samples up to here pass 1048576 bytes and do not fit in memory"},
        {session("reader-bz-bomb.sr", {std::string(8 << 20, '\0')}, ZIP_CM_BZIP2), SessionFault::TooLarge,
         "logic-1-1: the samples up to here pass 1048576 bytes and do not fit in memory"},
        {session("reader-bombs.sr", bomb, ZIP_CM_DEFLATE), SessionFault::TooLarge,
         "logic-1-17: the samples up to here pass 1048576 bytes and do not fit in memory"},
    };
    // A claim deflate cannot give is refused for what it is under the machine's own limit too.
    std::string error;
    // This read has to come before the loop, which deletes the file after its turn. The loop
    // expects Invalid for the same file under kLimit, though its claim is far beyond it, so the
    // claim must be judged before the limit.
    EXPECT_FALSE(readSigrokSession(fourGiB, error));
    EXPECT_TRUE(error.starts_with("logic-1-1: claims 4294967280")) << error;
    for (const auto& c : cases) {
        SessionFault fault = SessionFault::None;
        EXPECT_FALSE(readSigrokSession(c.path, error, {kLimit}, &fault)) << c.path;
        EXPECT_EQ(fault, c.fault) << c.path << ": " << error;
        EXPECT_TRUE(error.starts_with(c.reason)) << c.path << ": " << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        std::filesystem::remove(c.path);
    }
    // Up to the limit exactly, a session is read.
    const std::string full =
        session("reader-at-limit.sr", std::vector<std::string>(16, zeros), ZIP_CM_DEFLATE);
    const auto read = readSigrokSession(full, error, {kLimit});
    ASSERT_TRUE(read) << error;
    // 16 * 65536 = 1048576 samples of one byte: reaching the limit is allowed, passing it is not.
    EXPECT_EQ(read->sampleCount, static_cast<int64_t>(kLimit));
    std::filesystem::remove(full);
}

TEST(SigrokReader, ParsesRatesInSigrokTextForms) {
    // A rate must come out as whole hertz: 1.234567 MHz does and 1.5 Hz does not, while zeros
    // ending a fraction do no harm. The space and the Hz may be missing, but a bare unit, a minus
    // sign or a surplus letter gives no value. Twenty nines exceed 64 bits and give none either.
    const std::pair<const char*, std::optional<uint64_t>> rates[] = {
        {"200 MHz", 200'000'000},
        {"3.5 MHz", 3'500'000},
        {"1.234567 MHz", 1'234'567},
        {"400 kHz", 400'000},
        {"40 Hz", 40},
        {"1000000", 1'000'000},
        {"2M", 2'000'000},
        {"1.5GHz", 1'500'000'000},
        {"10k", 10'000},
        {" 5 Hz ", 5},
        {"0.5 kHz", 500},
        {"1.0000 MHz", 1'000'000},
        {"", std::nullopt},
        {"MHz", std::nullopt},
        {"1.5 Hz", std::nullopt},
        {"5 MHzz", std::nullopt},
        {"-1 Hz", std::nullopt},
        {"99999999999999999999", std::nullopt},
    };
    for (const auto& [text, value] : rates) EXPECT_EQ(parseSampleRate(text), value) << text;
}

}  // namespace
}  // namespace vantix::exporter
