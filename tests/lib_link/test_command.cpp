// SPDX-License-Identifier: MIT
// SendCommand and ReceiveData: frames, pipes, replies and refusals, through the scripted kit.
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "common/VantixLibIF.h"
#include "common/protocol/UsbLink.h"
#include "tests/support/ScriptedKit.h"

namespace vantix::test {
namespace {

using Bytes = std::vector<uint8_t>;

class Channel : public testing::Test {
protected:
    void SetUp() override {
        int32_t type = 0;
        ASSERT_EQ(OpenUSB(&type), VANTIX_OK);
        // The tests index kit.transfers from 0, so the record starts empty here whatever OpenUSB
        // did.
        kit.transfers.clear();
    }
    // As a member the kit exists before SetUp calls OpenUSB and outlives the test body.
    ScriptedKit kit;
};

// One command and the bytes expected for it. The frame starts with a 16-bit word, low byte first,
// worth module * 4096 + code: module 3 with code 16 is 0x3010, sent as 10 30.
struct FrameCase {
    std::string name;
    int32_t module;
    int32_t code;
    int32_t byteCount;
    std::vector<uint32_t> array;
    uint8_t endpoint;
    Bytes frame;
};

class SendFrame : public Channel, public testing::WithParamInterface<FrameCase> {};

TEST_P(SendFrame, GoesOutAsOneTransfer) {
    const FrameCase& c = GetParam();
    // An empty array goes in as null with highest index -1, the form a caller without a payload
    // uses. Otherwise the highest index is the size less one.
    EXPECT_EQ(SendCommand(c.module, c.code, c.byteCount, c.array.empty() ? nullptr : c.array.data(),
                          static_cast<int32_t>(c.array.size()) - 1),
              VANTIX_OK);
    // Stops here on a wrong count, since the next lines read element 0.
    ASSERT_EQ(kit.transfers.size(), 1u);
    EXPECT_EQ(kit.transfers[0].endpoint, c.endpoint);
    EXPECT_EQ(kit.transfers[0].data, c.frame);
}

// Word 0x00F6 and eight payload words, 34 bytes in all. Each word goes low byte first, so
// 0x80000005 becomes 05 00 00 80.
Bytes bulkFrame() {
    Bytes frame{0xF6, 0x00};
    for (uint8_t w = 0; w < 8; ++w) frame.insert(frame.end(), {w, 0, 0, 0x80});
    return frame;
}

// Eight words are 32 bytes, the size at which a frame moves to the bulk pipe. The top and bottom
// bytes differ, so a wrong byte order would show.
std::vector<uint32_t> bulkWords() {
    std::vector<uint32_t> words(8);
    for (uint32_t w = 0; w < 8; ++w) words[w] = 0x80000000u | w;
    return words;
}

// The four bytes of the start value differ, which shows byte order, and each word is one more than
// the last, which shows a word out of place.
std::vector<uint32_t> counting(size_t n) {
    std::vector<uint32_t> words(n);
    std::iota(words.begin(), words.end(), 0x11223344u);
    return words;
}

// The module and code cases pin down how the word is built: the two are added and the low 16 bits
// kept. Module 1 with code 4096 gives 0x1000 + 0x1000 = 0x2000, where an OR would give 0x1000.
// Module 16 with code 225 gives 0x100E1, cut to 0x00E1, and module -1 with code 16 gives 0xF010.
INSTANTIATE_TEST_SUITE_P(
    Cases, SendFrame,
    testing::Values(FrameCase{"StartCapture", 3, 16, 0, {}, usb::kCommandPipe, {0x10, 0x30}},
                    FrameCase{"OutputInterval",
                              5,
                              161,
                              8,
                              {113, 0},
                              usb::kCommandPipe,
                              {0xA1, 0x50, 0x71, 0, 0, 0, 0, 0, 0, 0}},
                    FrameCase{"ConfigBlockOnBulkPipe", 0, 246, 32, bulkWords(), usb::kBulkPipe, bulkFrame()},
                    FrameCase{"Module16IsModule0", 16, 225, 0, {}, usb::kCommandPipe, {0xE1, 0x00}},
                    FrameCase{"LargestWord", 15, 4095, 0, {}, usb::kCommandPipe, {0xFF, 0xFF}},
                    FrameCase{"CodeCarriesIntoModule", 1, 4096, 0, {}, usb::kCommandPipe, {0x00, 0x20}},
                    FrameCase{"NegativeModuleKeepsLow4Bits", -1, 16, 0, {}, usb::kCommandPipe, {0x10, 0xF0}},
                    FrameCase{"OnlyByteCountWordsOfALongArray",
                              1,
                              162,
                              8,
                              counting(256),
                              usb::kCommandPipe,
                              {0xA2, 0x10, 0x44, 0x33, 0x22, 0x11, 0x45, 0x33, 0x22, 0x11}},
                    FrameCase{"TwentyEightBytesStayOnCommandPipe", 2, 33, 28, counting(7), usb::kCommandPipe,
                              [] {
                                  // Seven words counting up from 0x11223344 change only their low
                                  // byte, 44 to 4A. The cast is needed because 0x44 + i is an int,
                                  // which the braces would not narrow.
                                  Bytes f{0x21, 0x20};
                                  for (uint8_t i = 0; i < 7; ++i)
                                      f.insert(f.end(), {uint8_t(0x44 + i), 0x33, 0x22, 0x11});
                                  return f;
                              }()}),
    [](const testing::TestParamInfo<FrameCase>& info) { return info.param.name; });

TEST_F(Channel, ReceiveSendsTheBareWordThenReadsTheReply) {
    uint16_t seen = 0;
    kit.replier = [&](uint16_t request, std::span<uint8_t> reply) {
        seen = request;
        // Bytes 1 to 8, put together low byte first, make the words 0x04030201 and 0x08070605.
        for (size_t i = 0; i < reply.size(); ++i) reply[i] = static_cast<uint8_t>(i + 1);
        return static_cast<int>(reply.size());
    };
    uint32_t words[4] = {9, 9, 9, 9};
    // Highest index 3 offers room for four words, but 8 bytes ask for two, so words[2] must keep
    // its 9.
    EXPECT_EQ(ReceiveData(0, 225, 8, words, 3), VANTIX_OK);
    EXPECT_EQ(seen, 0x00E1);
    ASSERT_EQ(kit.transfers.size(), 2u);
    EXPECT_EQ(kit.transfers[0].endpoint, usb::kCommandPipe);
    EXPECT_EQ(kit.transfers[0].data, (Bytes{0xE1, 0x00}));
    EXPECT_EQ(kit.transfers[1].endpoint, usb::kReplyPipe);
    EXPECT_EQ(words[0], 0x04030201u);
    EXPECT_EQ(words[1], 0x08070605u);
    EXPECT_EQ(words[2], 9u) << "nothing beyond ByteCount is touched";
}

// A reply or a frame the kit carried only in part is a failed transfer, never partial data.
TEST_F(Channel, ShortTransfersFail) {
    // The kit has 4 bytes to give. Asking for 8 falls short and fails, while asking for 4 gets all
    // of them and succeeds.
    kit.replyWith({0x11, 0x22, 0x33, 0x44});
    uint32_t words[3] = {0xAAAAAAAA, 0xAAAAAAAA, 0xAAAAAAAA};
    EXPECT_EQ(ReceiveData(2, 48, 8, words, 2), VANTIX_ERR_READ);
    EXPECT_EQ(words[2], 0xAAAAAAAAu);
    EXPECT_EQ(ReceiveData(2, 48, 4, words, 2), VANTIX_OK) << "the whole of a smaller reply";
    EXPECT_EQ(words[0], 0x44332211u);

    // From here each write falls one byte short. ReceiveData sends its request first, so it
    // reports a write error and not a read error.
    kit.writeShortBy = 1;
    const uint32_t payload[2] = {1, 2};
    EXPECT_EQ(SendCommand(2, 33, 8, payload, 1), VANTIX_ERR_WRITE);
    EXPECT_EQ(ReceiveData(2, 48, 4, words, 2), VANTIX_ERR_WRITE) << "the request itself fell short";
    EXPECT_EQ(kit.openDriverHandles(), 1);
}

// The request went out and only the reply failed, so the two words asked for are cleared and the
// third is left alone. A request that fails leaves the whole array as it was.
TEST_F(Channel, FailedReplyGives25WithTheWordsZeroed) {
    kit.replier = [](uint16_t, std::span<uint8_t>) { return -1; };
    uint32_t words[3] = {0xAAAAAAAA, 0xAAAAAAAA, 0xAAAAAAAA};
    EXPECT_EQ(ReceiveData(2, 48, 8, words, 2), VANTIX_ERR_READ);
    EXPECT_EQ(words[0], 0u);
    EXPECT_EQ(words[1], 0u);
    EXPECT_EQ(words[2], 0xAAAAAAAAu);
    EXPECT_EQ(kit.openDriverHandles(), 1);
}

TEST_F(Channel, FailedWritesGive24AndTheDeviceStaysOpen) {
    int writes = 0;
    // SendCommand uses up the first failure and the request of ReceiveData the second, so the last
    // SendCommand is the third write and goes through.
    kit.writer = [&](const Transfer&) { return ++writes > 2; };  // the first two OUT transfers fail
    uint32_t words[2] = {7, 7};
    const uint32_t payload[2] = {1, 0};
    EXPECT_EQ(SendCommand(1, 163, 8, payload, 1), VANTIX_ERR_WRITE);
    EXPECT_EQ(ReceiveData(1, 48, 8, words, 1), VANTIX_ERR_WRITE);
    EXPECT_EQ(words[0], 7u) << "a failed request leaves the array untouched";
    EXPECT_TRUE(kit.transfersOn(usb::kReplyPipe).empty()) << "no read after a failed request";
    EXPECT_EQ(SendCommand(1, 163, 8, payload, 1), VANTIX_OK);
    EXPECT_EQ(kit.openDriverHandles(), 1);
    EXPECT_EQ(kit.misuse, 0);
}

// dataHigh is the highest index the caller claims, so 12 bytes, three words, need at least 2. A
// null array is a separate flag because it must be refused even with a large enough index.
struct RefusalCase {
    std::string name;
    bool receive;
    int32_t byteCount;
    int32_t dataHigh;
    bool nullArray;
};

class Refusal : public Channel, public testing::WithParamInterface<RefusalCase> {};

int32_t call(const RefusalCase& c, uint32_t* words) {
    uint32_t* data = c.nullArray ? nullptr : words;
    return c.receive ? ReceiveData(1, 48, c.byteCount, data, c.dataHigh)
                     : SendCommand(1, 33, c.byteCount, data, c.dataHigh);
}

TEST_P(Refusal, Gives21AndMovesNothingOpenOrNot) {
    const RefusalCase& c = GetParam();
    uint32_t words[16];
    // The pattern shows whether a refused call wrote to the array, as a failed reply would by
    // zeroing it.
    std::fill(std::begin(words), std::end(words), 0xAAAAAAAAu);
    EXPECT_EQ(call(c, words), VANTIX_ERR_ARGUMENT);
    USB_Close();
    EXPECT_EQ(call(c, words), VANTIX_ERR_ARGUMENT) << "refused before the open-device check";
    EXPECT_TRUE(kit.transfers.empty());
    for (uint32_t w : words) EXPECT_EQ(w, 0xAAAAAAAAu);
}

// Each case breaks one rule and keeps the rest in order where it can. 36 bytes are nine words, and
// highest index 15 offers sixteen, so only the limit of 32 bytes can refuse them.
INSTANTIATE_TEST_SUITE_P(Cases, Refusal,
                         testing::Values(RefusalCase{"SendNegative", false, -4, 15, false},
                                         RefusalCase{"SendAbove32", false, 36, 15, false},
                                         RefusalCase{"SendNotMultipleOf4", false, 6, 15, false},
                                         RefusalCase{"SendArrayTooShort", false, 8, 0, false},
                                         RefusalCase{"SendNoArrayAtAll", false, 4, -1, false},
                                         RefusalCase{"SendNullArray", false, 8, 15, true},
                                         RefusalCase{"ReceiveNegative", true, -4, 15, false},
                                         RefusalCase{"ReceiveArrayTooShort", true, 12, 1, false},
                                         RefusalCase{"ReceiveNullArray", true, 8, 15, true}),
                         [](const testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

TEST_F(Channel, ZeroBytesNeedNoArray) {
    EXPECT_EQ(SendCommand(1, 16, 0, nullptr, -1), VANTIX_OK);
    EXPECT_EQ(ReceiveData(1, 48, 0, nullptr, -1), VANTIX_OK);
    // Both calls put out a bare word: 0x1010 is module 1 with code 16, and 0x1030 is module 1 with
    // code 48, the request of ReceiveData.
    EXPECT_EQ(kit.commandWords(), (std::vector<uint16_t>{0x1010, 0x1030}));
}

// The first query runs before a kit or a device exists, the second with a device open, and neither
// puts anything on a pipe.
TEST(LibVersion, Is1104WithOrWithoutADevice) {
    EXPECT_EQ(GetLibVersion(), 1104);
    ScriptedKit kit;
    int32_t type = 0;
    ASSERT_EQ(OpenUSB(&type), VANTIX_OK);
    EXPECT_EQ(GetLibVersion(), 1104);
    EXPECT_TRUE(kit.transfers.empty());
}

}  // namespace
}  // namespace vantix::test
