// SPDX-License-Identifier: MIT
// SendGenData through the scripted kit (frames per form, progress, failures, refusals) and the
// pattern word packing against the word formula.
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "common/protocol/Commands.h"
#include "common/protocol/UsbLink.h"
#include "lib/wire/Pattern.h"
#include "tests/lib_readout/Fixture.h"

namespace vantix::test {
namespace {

// Puts 2 into bits 16 to 23 of the hardware word, which selects the 8-word block frames once a
// pattern has 32000 samples.
constexpr uint32_t kWide = 0x00020000;
constexpr int32_t kSlot = 4;
// Appears in the frames as 0x50, since the module number fills the high half of the second byte.
constexpr int32_t kModule = 5;

// Random levels; non-zero bytes other than 0xFF count as 1 as well.
void fillPattern(uint8_t* slot, uint32_t seed) {
    std::mt19937 rng(seed);
    constexpr uint8_t kLevels[4] = {0x00, 0xFF, 0x01, 0x80};
    // One 32-bit draw serves four bytes: the two low bits of each of its bytes pick a level, so
    // about three quarters of the samples count as 1.
    for (size_t i = 0; i < VANTIX_CAPTURE_SLOT_BYTES; i += 4) {
        const uint32_t r = rng();
        for (size_t k = 0; k < 4; ++k) slot[i + k] = kLevels[(r >> (8 * k)) & 3];
    }
}

// The pattern word by its formula: low 32 bits of sum bit(c, s0+k) << (N·k + c).
uint32_t formulaWord(const uint8_t* slot, int32_t n, int32_t s0, int32_t k) {
    uint64_t sum = 0;
    for (int32_t i = 0; i < k; ++i) {
        for (int32_t c = 0; c < n; ++c) {
            // Positions from 64 on are skipped because shifting a 64-bit value that far is
            // undefined. Those from 32 to 63 are summed and then cut off by the final cast: with n
            // = 16 and k = 4 the samples 2 and 3 vanish.
            if (slot[static_cast<size_t>(c) * 262144 + s0 + i] != 0 && n * i + c < 64) {
                sum += uint64_t{1} << (n * i + c);
            }
        }
    }
    return static_cast<uint32_t>(sum);
}

uint32_t wordAt(const std::vector<uint8_t>& frame, size_t index) {
    uint32_t w = 0;
    // Words follow a 2-byte header, so word 1 starts at byte 6. They are not aligned, hence the
    // memcpy, which also assumes a little-endian host.
    std::memcpy(&w, frame.data() + 2 + 4 * index, 4);
    return w;
}

class Upload : public DeviceTest {
protected:
    int32_t upload(int32_t channels, int32_t dataCount, uint32_t hw, int32_t slot = kSlot) {
        // The entries always belong to kSlot, even when another slot is passed on, so an
        // out-of-range slot never becomes an index into the table here.
        table[kSlot] = kModule;
        table[8 + kSlot] = channels;
        table[16 + kSlot] = dataCount;
        return SendGenData(slot, hw, table, captureBytes());
    }
    int32_t table[24]{};
};

TEST_F(Upload, DataCountZeroSendsOnlyTheStartAddress) {
    ASSERT_EQ(upload(8, 0, 0), VANTIX_OK);
    ASSERT_EQ(kit.transfers.size(), 1u);
    EXPECT_EQ(kit.transfers[0].endpoint, usb::kCommandPipe);
    // The first byte and the low half of the second form the command: 0xA7 is 167. The high half,
    // 5, is the module, and eight zero bytes of data follow.
    EXPECT_EQ(kit.transfers[0].data, (std::vector<uint8_t>{0xA7, 0x50, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(Upload, SingleWordFrameCarriesTheSampleAndAZeroWord) {
    std::memset(slotBytes(kSlot), 0, VANTIX_CAPTURE_SLOT_BYTES);
    captureBuffer()[kSlot][1][0] = 0xFF;  // CH2
    captureBuffer()[kSlot][3][0] = 0xFF;  // CH4
    ASSERT_EQ(upload(8, 256, 0), VANTIX_OK);
    // One start address and 256 data frames, one for each sample.
    ASSERT_EQ(kit.transfers.size(), 257u);
    // CH2 and CH4 are bits 1 and 3, so the word is 2 + 8 = 0x0A. The second word of the frame
    // stays zero.
    EXPECT_EQ(kit.transfers[1].data, (std::vector<uint8_t>{0xA2, 0x50, 0x0A, 0, 0, 0, 0, 0, 0, 0}));
}

struct FormCase {
    std::string name;
    uint32_t hw;
    int32_t channels;
    int32_t dataCount;
    int32_t command;       // data command
    int32_t dataCommands;  // how many of them
    int32_t samplesPerWord;
    std::vector<std::string> progress;
};
// Lets gtest name the case in a failure message instead of dumping the bytes of the struct.
void PrintTo(const FormCase& c, std::ostream* os) {
    *os << c.name;
}

class Forms : public Upload, public testing::WithParamInterface<FormCase> {};

TEST_P(Forms, SendEveryPatternWordInOrder) {
    const FormCase& c = GetParam();
    fillPattern(slotBytes(kSlot), 7);
    ASSERT_EQ(upload(c.channels, c.dataCount, c.hw), VANTIX_OK);

    std::vector<int32_t> expected{cmd::kSetStartAddress};
    // From 32000 samples on, one more command goes out between the start address and the data.
    if (c.dataCount >= 32000) expected.push_back(cmd::kBeforeUploadOrStart);
    expected.insert(expected.end(), static_cast<size_t>(c.dataCommands), c.command);
    ASSERT_EQ(codes(), expected);

    // Taken from the expected command and not from the hardware word, because the wide board still
    // sends single words below 32000 samples.
    const bool wide = c.command == cmd::kWritePatternBlock;
    // The number of frames ahead of the data, 1 or 2.
    const size_t head = expected.size() - static_cast<size_t>(c.dataCommands);
    int32_t word = 0;
    for (size_t i = head; i < kit.transfers.size(); ++i) {
        const Transfer& t = kit.transfers[i];
        // A 2-byte header plus eight words of 4 bytes makes 34, plus two words makes 10.
        ASSERT_EQ(t.data.size(), wide ? 34u : 10u);
        ASSERT_EQ(t.endpoint, wide ? usb::kBulkPipe : usb::kCommandPipe);
        ASSERT_EQ(t.data[1], 0x50) << "module 5";
        // The word number runs on across frames, so a skipped, repeated or swapped frame shifts
        // all later comparisons and is caught.
        for (size_t k = 0; k < (wide ? 8u : 1u); ++k, ++word) {
            const uint8_t* slot = slotBytes(kSlot);
            ASSERT_EQ(wordAt(t.data, k),
                      formulaWord(slot, c.channels, word * c.samplesPerWord, c.samplesPerWord))
                << "pattern word " << word;
        }
        if (!wide) {
            ASSERT_EQ(wordAt(t.data, 1), 0u);
        }
    }
    EXPECT_EQ(progress.events, c.progress);
}

// The first event of an upload that opens the window, as the recorder writes it: title, bar, text.
const std::string kShow = "show 信号発生データ送信|信号発生データを送信しています。";

// The counts 31999 and 32000 sit on either side of the threshold. A block frame carries 8 · 4 = 32
// samples, so 32768 need 1024 frames, while 32000 fill 992 wide frames with 31744 samples and
// leave 256 unsent. Two samples per word lose none: 32000 / 2 = 16000.
INSTANTIATE_TEST_SUITE_P(
    Cases, Forms,
    testing::Values(
        FormCase{"Single16ch", 0, 16, 1024, 162, 1024, 1, {}},
        FormCase{"SingleJustBelowThreshold", kWide, 8, 31999, 162, 31999, 1, {}},
        FormCase{"WideBlock8ch32768", kWide, 8, 32768, 166, 1024, 4, {}},
        FormCase{"WideBlock32000DropsLast256", kWide, 8, 32000, 166, 992, 4, {}},
        FormCase{"WideBlock16chDropsUpperSamples", kWide, 16, 32768, 166, 1024, 4, {}},
        FormCase{"Block16ch32768",
                 0,
                 16,
                 32768,
                 162,
                 16384,
                 2,
                 {kShow, "0", "10", "19", "28", "38", "47", "57", "66", "75", "85", "94", "100", "close"}},
        FormCase{"Block8ch32000SendsAll",
                 0x00010000,
                 8,
                 32000,
                 162,
                 16000,
                 2,
                 {kShow, "0", "10", "20", "29", "39", "48", "58", "68", "77", "87", "96", "100", "close"}}),
    [](const auto& info) { return info.param.name; });

TEST_F(Upload, FailureOf164ReturnsWithoutShowingTheWindow) {
    kit.writer = [](const Transfer& t) {
        // Rebuilds the 12-bit command code from the header and refuses just that command.
        return (t.data[0] | (t.data[1] & 0x0F) << 8) != cmd::kBeforeUploadOrStart;
    };
    EXPECT_EQ(upload(16, 32768, 0), VANTIX_ERR_WRITE);
    EXPECT_EQ(codes(), (std::vector<int32_t>{cmd::kSetStartAddress, cmd::kBeforeUploadOrStart}));
    // No events at all means the window is opened only after this command has gone through.
    EXPECT_TRUE(progress.events.empty());
}

TEST_F(Upload, FailureInBlockFormStopsAndClosesTheWindow) {
    int frames = 0;
    // Frames 1 and 2 are the start address and the command before the upload, so the fifth frame
    // is the third data frame.
    kit.writer = [&frames](const Transfer&) { return ++frames != 5; };  // the third command 162
    EXPECT_EQ(upload(16, 32768, 0), VANTIX_ERR_WRITE);
    // The refused frame is recorded as well, so five transfers mean that nothing followed the
    // failure.
    EXPECT_EQ(kit.transfers.size(), 5u);
    EXPECT_EQ(progress.events, (std::vector<std::string>{kShow, "0", "close"}));
}

TEST_F(Upload, FailureOfTheStartAddressSendsNothingElse) {
    kit.writer = [](const Transfer&) { return false; };
    EXPECT_EQ(upload(8, 256, 0), VANTIX_ERR_WRITE);
    EXPECT_EQ(kit.transfers.size(), 1u);
}

TEST_F(Upload, RefusalsSendNothing) {
    struct Case {
        int32_t slot, channels, dataCount;
    };
    // Slots just outside 0 to 7, channel counts just outside 0 to 32 or negative, and one sample
    // more than the 262144 a channel holds.
    for (const Case& c : {Case{-1, 8, 256}, Case{8, 8, 256}, Case{kSlot, 33, 256}, Case{kSlot, -1, 256},
                          Case{kSlot, 8, 262145}}) {
        EXPECT_EQ(upload(c.channels, c.dataCount, 0, c.slot), VANTIX_ERR_UPLOAD_SLOT)
            << c.slot << " " << c.channels << " " << c.dataCount;
    }
    EXPECT_EQ(SendGenData(kSlot, 0, nullptr, captureBytes()), VANTIX_ERR_UPLOAD_SLOT);
    EXPECT_EQ(SendGenData(kSlot, 0, table, nullptr), VANTIX_ERR_UPLOAD_SLOT);
    EXPECT_TRUE(kit.transfers.empty());
    EXPECT_TRUE(progress.events.empty());
}

TEST(PatternPacking, MatchesTheWordFormulaForEveryShape) {
    fillPattern(slotBytes(kSlot), 11);
    const uint8_t* slot = slotBytes(kSlot);
    for (int32_t n : {0, 1, 5, 8, 13, 16, 31, 32}) {
        for (int32_t k : {1, 2, 3, 4}) {
            // The last start makes the final word end on the last sample of the channel: with K =
            // 4 it is 261996, and 261996 + 37 · 4 = 262144. Reading any further would leave the
            // channel.
            for (int32_t s0 : {0, 3, 262144 - 37 * k}) {
                SCOPED_TRACE("N=" + std::to_string(n) + " K=" + std::to_string(k) +
                             " s0=" + std::to_string(s0));
                std::vector<uint32_t> words(37);
                wire::packPatternWords(slot, n, s0, k, 37, words.data());
                for (int32_t w = 0; w < 37; ++w) {
                    ASSERT_EQ(words[static_cast<size_t>(w)], formulaWord(slot, n, s0 + w * k, k))
                        << "word " << w;
                    // The single-word function must agree with the bulk packing, since both
                    // implement the same formula.
                    ASSERT_EQ(wire::patternWord(slot, n, s0 + w * k, k), words[static_cast<size_t>(w)]);
                }
            }
        }
    }
}

}  // namespace
}  // namespace vantix::test
