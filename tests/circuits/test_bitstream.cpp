// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>

#include "virtual/Bitstream.h"

namespace vantix::virt {
namespace {

// kHeader depends on this value: its 8 is the length of the name and its 2 the number of modules,
// so change them together.
const Circuit kCircuit{"TEST-340", {{8, 1, 3, 1, 4, 10, false, false}, {9, 2, 4, 1, 4, 10, false, false}}};
// With 256 payload bytes per frame, 19 * 256 + 136 = 5000, which makes 20 frames and 20 frame
// checksums.
constexpr std::size_t kBody = 5000;  // 19 full frames and one of 136 bytes
constexpr std::size_t kHeader = kFixedHeaderBytes + 8 + 2 * kModuleRecordBytes + kCrcBytes;
constexpr std::size_t kFrame = kFramePayloadBytes + kCrcBytes;

// Encoded once and shared by reference; tests that alter bytes work on a copy.
const std::vector<uint8_t>& stream() {
    static const std::vector<uint8_t> s = encodeBitstream(kCircuit, kBody, 42);
    return s;
}

// Feeds one byte at a time; returns how many bytes were fed when nSTATUS dropped, or 0.
std::size_t failurePoint(BitstreamReceiver& fpga, std::span<const uint8_t> bytes) {
    // Returning a count rather than an index keeps 0 free to mean that nStatus() never dropped.
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        fpga.feed(bytes.subspan(i, 1));
        if (!fpga.nStatus()) return i + 1;
    }
    return 0;
}

// The short last frame carries a checksum of its own, hence 20 and not 19. Equal arguments must
// give equal bytes, and a different last argument must change them.
TEST(Bitstream, LengthFollowsHeaderAndFrames) {
    EXPECT_EQ(stream().size(), kHeader + kBody + 20 * kCrcBytes);
    EXPECT_EQ(stream(), encodeBitstream(kCircuit, kBody, 42));
    EXPECT_NE(stream(), encodeBitstream(kCircuit, kBody, 43));
}

// Header fields such as the magic must fail on the byte itself, while damage in the body may go
// unnoticed until its frame ends. The mid-stream case hits the tenth frame, so its limit is the
// end of ten frames.
TEST(Bitstream, CorruptionDropsNStatusWithinItsFrame) {
    struct Case {
        const char* what;
        std::size_t at;       // byte to corrupt
        std::size_t dropsBy;  // nSTATUS must be low once this many bytes have arrived
    };
    const Case cases[] = {
        {"magic", 0, 1},
        {"format", 4, 5},
        {"frame size", 9, 10},
        {"module record", kFixedHeaderBytes + 8 + 3, kHeader},
        {"header crc", kHeader - 1, kHeader},
        {"first body byte", kHeader, kHeader + kFrame},
        {"mid-stream payload", kHeader + 9 * kFrame + 100, kHeader + 10 * kFrame},
        {"frame crc", kHeader + 3 * kFrame + kFramePayloadBytes, kHeader + 4 * kFrame},
        {"last byte", stream().size() - 1, stream().size()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (uint8_t flip : {uint8_t{0x01}, uint8_t{0x80}}) {
            auto bad = stream();
            bad[c.at] ^= flip;
            BitstreamReceiver fpga;
            const std::size_t dropped = failurePoint(fpga, bad);
            // The count exceeds the index only if the damaged byte was fed before the drop. For
            // "format", 4 < dropped <= 5 leaves exactly 5.
            EXPECT_GT(dropped, c.at);
            EXPECT_LE(dropped, c.dropsBy);
            EXPECT_FALSE(fpga.confDone());
            EXPECT_EQ(fpga.circuit(), nullptr);
        }
    }
}

TEST(Bitstream, SwappedFramesAreCorrupt) {
    auto bad = stream();
    // Both frames keep their own bytes and checksums and only trade places, yet the first must
    // fail at its end, so the check has to depend on a frame's position.
    std::swap_ranges(bad.begin() + kHeader, bad.begin() + kHeader + kFrame, bad.begin() + kHeader + kFrame);
    BitstreamReceiver fpga;
    EXPECT_EQ(failurePoint(fpga, bad), kHeader + kFrame);
}

// A stream that stops early is unfinished, not corrupt: nStatus() stays high and no circuit
// appears, even with one byte to go.
TEST(Bitstream, TruncatedStreamNeverConfigures) {
    for (std::size_t length :
         {std::size_t{0}, kHeader - 1, kHeader, kHeader + kFrame + 7, stream().size() - 1}) {
        SCOPED_TRACE(length);
        BitstreamReceiver fpga;
        fpga.feed(std::span(stream()).first(length));
        EXPECT_TRUE(fpga.nStatus());
        EXPECT_FALSE(fpga.confDone());
        EXPECT_EQ(fpga.circuit(), nullptr);
    }
}

TEST(Bitstream, BytesAfterTheEndChangeNothing) {
    BitstreamReceiver fpga;
    auto padded = stream();
    padded.insert(padded.end(), 32, 0);  // trailing zero clocks in the same transfer
    padded.insert(padded.end(), {0xFF, 0x12});
    fpga.feed(padded);
    EXPECT_TRUE(fpga.nStatus());
    // ASSERT rather than EXPECT, because circuit() is null until configuration completes and is
    // dereferenced next.
    ASSERT_TRUE(fpga.confDone());
    EXPECT_EQ(*fpga.circuit(), kCircuit);
}

// Resets from three states: after an error, after a completed configuration, and three bytes into
// the first frame.
TEST(Bitstream, ResetStartsAFreshConfiguration) {
    BitstreamReceiver fpga;
    fpga.feed(std::vector<uint8_t>{'X'});
    ASSERT_FALSE(fpga.nStatus());
    fpga.reset();
    EXPECT_TRUE(fpga.nStatus());
    fpga.feed(stream());
    ASSERT_TRUE(fpga.confDone());

    fpga.reset();
    EXPECT_FALSE(fpga.confDone());
    EXPECT_EQ(fpga.circuit(), nullptr);
    fpga.feed(std::span(stream()).first(kHeader + 3));
    fpga.reset();
    fpga.feed(stream());
    EXPECT_TRUE(fpga.confDone());
}

// Refused here are 17 modules, module number 16, and number 3 used twice.
TEST(Bitstream, EncoderRefusesWhatTheHeaderCannotHold) {
    Circuit tooMany{"X", std::vector<ModuleSpec>(17)};
    EXPECT_THROW(encodeBitstream(tooMany, 10, 1), std::invalid_argument);
    Circuit badNumber{"X", {{16, 1, 3, 0, 3, 9, false, false}}};
    EXPECT_THROW(encodeBitstream(badNumber, 10, 1), std::invalid_argument);
    Circuit twice{"X", {{3, 1, 3, 0, 3, 9, false, false}, {3, 2, 3, 0, 3, 8, false, false}}};
    EXPECT_THROW(encodeBitstream(twice, 10, 1), std::invalid_argument);
}

}  // namespace
}  // namespace vantix::virt
