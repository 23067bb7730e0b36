// SPDX-License-Identifier: MIT
// A capture streamed a block at a time gives writeCapture's bytes for every streaming format,
// whatever the blocks; the blocks' borders are where a VCD's change detection breaks.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "export/CaptureStream.h"

namespace vantix::exporter {
namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// Packed samples that hold for a while, change at and next to the borders of the pieces below,
// and hold across others, so both a missed and a spurious change at a border show.
std::vector<uint8_t> samples(int64_t count, int unit) {
    std::vector<uint8_t> out(static_cast<std::size_t>(count) * unit);
    uint64_t level = 0x5A5A5A5A5A5A5A5Au;
    for (int64_t i = 0; i < count; ++i) {
        if (i % 4096 == 0 || i % 997 == 3 || i == 7)
            level = level * 6364136223846793005u + 1442695040888963407u;
        for (int b = 0; b < unit; ++b) out[i * unit + b] = static_cast<uint8_t>(level >> (8 * b));
    }
    return out;
}

std::string streamed(Format format, const Capture& header, const std::vector<uint8_t>& data, Range range,
                     const std::vector<int64_t>& pieces) {
    const std::string path = testing::TempDir() + "stream-out";
    std::string reason;
    auto stream = CaptureStream::toFile(path, format, header, range, &reason);
    EXPECT_TRUE(stream) << reason;
    if (!stream) return {};
    int64_t at = 0;
    for (std::size_t k = 0; at < header.sampleCount; ++k) {
        const int64_t n = std::min(k < pieces.size() ? pieces[k] : int64_t{1} << 40, header.sampleCount - at);
        stream->write(data.data() + at * header.unitSize, n);
        at += n;
    }
    EXPECT_EQ(stream->finish(), "");
    std::string bytes = readFile(path);
    std::filesystem::remove(path);
    return bytes;
}

TEST(ExportStream, PiecesGiveTheWholeCapturesBytesInEveryStreamingFormat) {
    // Pieces of one sample, ones that end just before, on and after a 4096-word block, and the rest.
    const std::vector<int64_t> pieces = {1, 1, 5, 4089, 4096, 4097, 1, 12000};
    const struct {
        int channels;
        int unit;
        int64_t count;
        uint64_t rate;
    } shapes[] = {{3, 1, 30'000, 1'000'000},
                  {12, 2, 30'000, 3'000'000},
                  {20, 4, 30'000, 0},
                  {40, 8, 30'000, 1'000'000},
                  {64, 8, 30'000, 200'000'000}};
    for (const auto& shape : shapes) {
        const auto data = samples(shape.count, shape.unit);
        const Capture whole =
            packedCapture(data.data(), shape.unit, shape.count, shape.channels, shape.rate, {"CLK", "a b"});
        Capture header = whole;
        header.packed = nullptr;
        for (const Range range : {Range{}, Range{4095, 9000}, Range{12290, 1}}) {
            for (const Format format : {Format::Sigrok, Format::Vcd, Format::Csv, Format::Binary}) {
                std::ostringstream expected;
                ASSERT_EQ(writeCapture(expected, format, whole, range), "");
                EXPECT_TRUE(streamed(format, header, data, range, pieces) == expected.str())
                    << formatName(format) << " " << shape.channels << " channels, range " << range.first;
            }
        }
    }
}

// A session's samples go out 4 MiB at a time; a chunk filled across many pieces is the same chunk.
TEST(ExportStream, SessionChunksFilledAcrossPiecesMatch) {
    const int64_t count = 1'200'000;  // 4.8 MB of 4-byte samples: two chunks
    const auto data = samples(count, 4);
    const Capture whole = packedCapture(data.data(), 4, count, 32, 200'000'000);
    Capture header = whole;
    header.packed = nullptr;
    std::ostringstream expected;
    ASSERT_EQ(writeCapture(expected, Format::Sigrok, whole), "");
    EXPECT_TRUE(streamed(Format::Sigrok, header, data, {}, std::vector<int64_t>(300, 4001)) ==
                expected.str());
}

TEST(ExportStream, RefusesWhatCannotStreamAndAShortCapture) {
    const std::string path = testing::TempDir() + "stream-refused";
    std::filesystem::remove(path);
    Capture header = packedCapture(nullptr, 1, 100, 8, 1'000'000);
    std::string reason;
    EXPECT_FALSE(CaptureStream::toFile(path, Format::Png, header, {}, &reason));
    EXPECT_EQ(reason, "png needs the whole capture at once");
    EXPECT_FALSE(CaptureStream::toFile(path, Format::Vcd, header, {100, 1}, &reason));
    EXPECT_NE(reason.find("outside 0..99"), std::string::npos) << reason;
    EXPECT_FALSE(std::filesystem::exists(path));

    // The input ends before the range does: nothing replaces the file.
    std::ofstream(path) << "earlier";
    auto stream = CaptureStream::toFile(path, Format::Vcd, header, {}, &reason);
    ASSERT_TRUE(stream) << reason;
    const std::vector<uint8_t> some(60, 1);
    EXPECT_TRUE(stream->write(some.data(), 60));
    EXPECT_EQ(stream->finish(), "the capture ended at sample 60, before the range's end");
    stream.reset();
    EXPECT_EQ(readFile(path), "earlier");
    std::filesystem::remove(path);

    // A device that refuses the bytes stops the stream at once, and that is the reason given.
    const auto data = samples(200'000, 4);
    Capture wide = packedCapture(nullptr, 4, 200'000, 20, 1'000'000);
    auto full = CaptureStream::toFile("/dev/full", Format::Csv, wide, {}, &reason);
    ASSERT_TRUE(full) << reason;
    EXPECT_FALSE(full->write(data.data(), 200'000));
    EXPECT_EQ(full->finish(), "cannot write /dev/full: No space left on device");
}

// A file being written has no name in its folder until it is whole, so a process killed meanwhile
// (Ctrl-C on a long convert) leaves nothing there; finish() names it, replacing an earlier file.
TEST(ExportStream, AFileHasNoNameUntilItIsWhole) {
    const std::filesystem::path folder = testing::TempDir() + "stream-unnamed";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directory(folder);
    const std::string path = (folder / "out.csv").string();
    std::ofstream(path) << "earlier";
    const Capture header = packedCapture(nullptr, 1, 2'000'000, 8, 1'000'000);
    const auto data = samples(2'000'000, 1);
    std::string reason;
    auto stream = CaptureStream::toFile(path, Format::Csv, header, {}, &reason);
    ASSERT_TRUE(stream) << reason;
    EXPECT_TRUE(stream->write(data.data(), 1'000'000));  // megabytes written out already
    const auto names = [&] {
        std::vector<std::string> out;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            out.push_back(entry.path().filename().string());
        return out;
    };
    EXPECT_EQ(names(), std::vector<std::string>{"out.csv"});
    EXPECT_EQ(readFile(path), "earlier");
    EXPECT_FALSE(stream->write(data.data() + 1'000'000, 1'000'000));
    EXPECT_EQ(stream->finish(), "");
    EXPECT_EQ(names(), std::vector<std::string>{"out.csv"});
    EXPECT_EQ(readFile(path), streamed(Format::Csv, header, data, {}, {}));
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace vantix::exporter
