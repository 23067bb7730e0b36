// SPDX-License-Identifier: MIT
// Command frame encoding, without a device.
#include <gtest/gtest.h>

#include <vector>

#include "lib/wire/Frame.h"

namespace vantix::wire {
namespace {

// Encodes a command word and its payload into a frame buffer and returns just the bytes that
// encodeFrame counts, so one comparison checks content and length. The buffer starts as 0xEE, so a
// byte counted but not written would show.
std::vector<uint8_t> encode(uint16_t word, std::vector<uint32_t> payload) {
    FrameBuffer frame{};
    frame.fill(0xEE);
    const size_t length = encodeFrame(word, payload, frame);
    return {frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(length)};
}

TEST(Frame, WordThenPayloadWordsLittleEndian) {
    EXPECT_EQ(encode(0x50A1, {}), (std::vector<uint8_t>{0xA1, 0x50}));
    EXPECT_EQ(encode(0x0001, {0x12345678, 0xCAFEBABE}),
              (std::vector<uint8_t>{0x01, 0x00, 0x78, 0x56, 0x34, 0x12, 0xBE, 0xBA, 0xFE, 0xCA}));
}

// Nine words need 2 + 36 = 38 bytes; the length must stop at the buffer's size.
TEST(Frame, PayloadBeyondEightWordsNeverOverrunsTheBuffer) {
    const std::vector<uint8_t> frame = encode(0x00F6, std::vector<uint32_t>(9, 0x01010101));
    EXPECT_EQ(frame.size(), kMaxFrameBytes);
}

TEST(Frame, BulkPipeFrom32Bytes) {
    EXPECT_FALSE(usesBulkPipe(0));
    EXPECT_FALSE(usesBulkPipe(31));
    EXPECT_TRUE(usesBulkPipe(32));
}

}  // namespace
}  // namespace vantix::wire
