// SPDX-License-Identifier: MIT
// ReadLogiData through the scripted kit: reads per table row, word positions per transfer form,
// sample order and window shift, progress, failures and refusals.
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "common/protocol/Commands.h"
#include "common/protocol/UsbLink.h"
#include "tests/lib_readout/Fixture.h"

namespace vantix::test {
namespace {

// Drives ReadLogiData against a scripted kit and checks both the commands it sends and the bytes
// it leaves in the capture buffer. The Readout fixture refills the buffer with the canary before
// each test, since the buffer is static and would still hold earlier samples. A test installs its
// replies first, then read() writes one table row and makes the call, and at the end the samples
// are rebuilt from the channel bytes or the canary is looked for. Parameterised suites cover block
// counts, word positions, sample order and refusals; single tests cover progress and failures at
// chosen blocks.
constexpr uint32_t kWide = 0x00020000;  // HardwareInfo byte 2 == 2
constexpr uint32_t kCoarse = 0x40;
constexpr uint32_t kFine = 0x04;
constexpr int32_t kSlot = 2;

// One table row plus the board values of a call. The cases fill it by position, as in {8, kWide,
// 9, false, true, 16, 32639}, so the field order must not change.
struct Capture {
    int32_t type = 8;
    uint32_t hw = kWide;
    int32_t module = 9;
    bool trim = false;
    bool deep = false;
    int32_t channels = 32;
    int32_t dataCount = 2048;
};

class Readout : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        std::memset(captureBytes(), kCanary, sizeof(CaptureBuffer));
    }

    int32_t read(const Capture& s, uint32_t status = 0, const char* mode = "200MHz 8ch 32Kbit") {
        props = {};
        props.TrimFlag[s.module & 15] = s.trim;
        props.DeepMemoryFlag[s.module & 15] = s.deep;
        table[kSlot] = s.module;
        table[8 + kSlot] = s.channels;
        table[16 + kSlot] = s.dataCount;
        return ReadLogiData(kSlot, s.type, s.hw, status, mode, &props, table, captureBytes());
    }

    // Answer every capture read with the words at its positions; unused odd words are garbage.
    void serve(int32_t stride, int32_t step, std::function<uint32_t(int64_t)> memory) {
        // The lambda counts blocks in the fixture's reads, which nothing resets, so only the first
        // readout of a test is served from position 0.
        kit.replier = [this, stride, step, memory](uint16_t, std::span<uint8_t> reply) {
            const int64_t block = reads++;
            for (size_t i = 0; i < reply.size() / 4; ++i) {
                // Word i of block b stands for position b·stride + i/step. With stride 8 and step
                // 2, word 6 of block 3 is position 3·8 + 3 = 27, and word 7 is filler that must
                // not show up in a sample.
                const uint32_t w = i % step == 0 ? memory(block * stride + static_cast<int64_t>(i) / step)
                                                 : 0xA5A5A5A5u ^ static_cast<uint32_t>(i);
                std::memcpy(reply.data() + 4 * i, &w, 4);
            }
            return static_cast<int>(reply.size());
        };
    }

    // Sample s of the slot as an N-bit value; every byte must be 0x00 or 0xFF.
    uint32_t sample(int32_t s, int32_t channels) const {
        // Each channel has its own byte array, and channel c becomes bit c of the result. The
        // canary 0x5A is neither 0x00 nor 0xFF, so a sample that was not written is reported here
        // too.
        uint32_t v = 0;
        for (int32_t c = 0; c < channels; ++c) {
            const uint8_t b = captureBuffer()[kSlot][c][s];
            EXPECT_TRUE(b == 0x00 || b == 0xFF) << "channel " << c << " sample " << s;
            v |= (b != 0 ? 1u : 0u) << c;
        }
        return v;
    }

    ModuleProperties props{};
    int32_t table[24]{};
    int64_t reads = 0;
};

struct ReadCase {
    std::string name;
    Capture setup;
    bool prepare;  // command 41 first
    int32_t command;
    int32_t blocks;
};
void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.name;
}

class ReadsByTable : public Readout, public testing::WithParamInterface<ReadCase> {};

TEST_P(ReadsByTable, SendsPreparationAndBlockReads) {
    const ReadCase& c = GetParam();
    kit.replyWith(std::vector<uint8_t>(2048, 0));
    ASSERT_EQ(read(c.setup), VANTIX_OK);
    std::vector<int32_t> expected;
    if (c.prepare) expected.push_back(cmd::kReadoutPrepare);
    expected.insert(expected.end(), static_cast<size_t>(c.blocks), c.command);
    EXPECT_EQ(codes(), expected);
    const auto replies = kit.transfersOn(usb::kReplyPipe);
    ASSERT_EQ(replies.size(), static_cast<size_t>(c.blocks));
    const size_t bytes = c.command == cmd::kReadCapture2048 ? 2048 : 64;
    for (const Transfer& t : replies) EXPECT_EQ(t.data.size(), bytes);
    for (const Transfer& t : kit.transfersOn(usb::kCommandPipe)) EXPECT_EQ(t.data.size(), 2u);
    if (c.setup.dataCount < 8) {
        EXPECT_TRUE(untouched()) << "a data count below 8 converts nothing";
    }
}

// The block count follows from samples per word and used words per reply. Deep256KBothFlagsWide
// takes 128 replies of 512 words with four samples each, 262144 in all, enough for 262014.
// LowModuleDefaultRowWide uses every second word, 256 per reply, so 2048 samples take 8 replies;
// Type9WideHighModule uses all 512 and takes 4.
INSTANTIATE_TEST_SUITE_P(
    Table, ReadsByTable,
    testing::Values(
        ReadCase{"ShortBelow8ReadsNothing", {2, 0, 1, false, false, 32, 7}, false, 49, 0},
        ReadCase{"WideBelow8ReadsOneBlock", {8, kWide, 1, false, false, 32, 7}, false, 51, 1},
        ReadCase{"Deep256KBothFlagsWide", {8, kWide, 9, true, true, 8, 262014}, true, 51, 128},
        ReadCase{"Deep32KDeepOnlyShort", {7, 0, 9, false, true, 16, 32639}, true, 49, 1024},
        ReadCase{"Type6HighModule", {6, 0, 8, false, false, 32, 2048}, false, 49, 128},
        ReadCase{"Type5TrimmedHighIgnoresWideBoard", {5, kWide, 8, true, false, 8, 2047}, false, 49, 128},
        ReadCase{"LowModuleDefaultRowWide", {8, kWide, 2, false, false, 32, 2048}, false, 51, 8},
        ReadCase{"Type9WideHighModule", {9, kWide, 12, false, false, 32, 2048}, false, 51, 4},
        ReadCase{"NarrowBoardByteIsShort", {8, 0x00030000, 3, false, false, 32, 512}, false, 49, 64}),
    [](const auto& info) { return info.param.name; });

// Each reply advances the position by stride, and its used words lie step apart. Their product is
// the number of words in a reply, 512 or 16.
struct PositionCase {
    std::string name;
    Capture setup;
    int32_t stride;
    int32_t step;
};
void PrintTo(const PositionCase& c, std::ostream* os) {
    *os << c.name;
}

class WordPositions : public Readout, public testing::WithParamInterface<PositionCase> {};

// One sample per word, 32 channels: each output sample is the word at its position.
TEST_P(WordPositions, FillFromTheUsedReplyWords) {
    const PositionCase& c = GetParam();
    // The multiplier is odd, so different positions below 2^32 give different words, and a sample
    // taken from a wrong position cannot match by chance.
    auto memory = [](int64_t p) { return static_cast<uint32_t>(p * 2654435761u) ^ 0x80000001u; };
    serve(c.stride, c.step, memory);
    ASSERT_EQ(read(c.setup), VANTIX_OK);
    for (int32_t s = 0; s < c.setup.dataCount; ++s) {
        ASSERT_EQ(sample(s, 32), memory(s)) << "sample " << s;
    }
    // The first byte after the samples and the bytes bordering the slot on both sides must keep
    // the canary. Slot 2 has a neighbour on either side, so both indexes are valid.
    EXPECT_EQ(captureBuffer()[kSlot][0][c.setup.dataCount], kCanary) << "nothing written past D";
    EXPECT_EQ(captureBuffer()[kSlot - 1][31][262143], kCanary);
    EXPECT_EQ(captureBuffer()[kSlot + 1][0][0], kCanary);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, WordPositions,
    testing::Values(PositionCase{"WideHighAllWords", {9, kWide, 8, false, false, 32, 16384}, 512, 1},
                    PositionCase{"WideLowEvenWords", {7, kWide, 2, false, false, 32, 4096}, 256, 2},
                    PositionCase{"ShortNewerHighAllWords", {6, 0, 8, false, false, 32, 512}, 16, 1},
                    PositionCase{"ShortOtherEvenWords", {3, 0, 8, false, false, 32, 512}, 8, 2}),
    [](const auto& info) { return info.param.name; });

struct OrderCase {
    std::string name;
    Capture setup;
    uint32_t status;
    const char* mode;
    int32_t offset;  // φ
    int32_t shift;
};
void PrintTo(const OrderCase& c, std::ostream* os) {
    *os << c.name;
}

class SampleOrder : public Readout, public testing::WithParamInterface<OrderCase> {};

// Group j of word p holds (G·p + j) mod 2^N, so each output sample names its word and group.
TEST_P(SampleOrder, FollowsPackingAlignmentAndShift) {
    const OrderCase& c = GetParam();
    const Capture& s = c.setup;
    const int32_t n = s.channels;
    // Groups that fit in a word, which can be more than are used: 5 channels give 6 groups, of
    // which the readout takes 4.
    const int32_t groups = 32 / n;
    // Shifting a 32-bit 1 by 32 is undefined in C++, so 32 channels get their mask separately.
    const uint32_t mask = n == 32 ? ~0u : (1u << n) - 1;
    auto memory = [n, groups, mask](int64_t p) {
        uint32_t w = 0;
        // With 8 channels word 1 becomes 0x07060504: group 0 in the low byte holds 4 and group 3
        // holds 7.
        for (int32_t j = 0; j < groups; ++j) w |= (static_cast<uint32_t>(groups * p + j) & mask) << (n * j);
        return w;
    };
    // Knows two layouts only: all 512 words, or every second one of 16. A case in another form,
    // such as a wide board with a module below 8, would need its own stride and step.
    const bool wideHigh = s.type >= 6 && (s.hw >> 16 & 0xFF) == 2 && s.module >= 8;
    serve(wideHigh ? 512 : 8, wideHigh ? 1 : 2, memory);
    ASSERT_EQ(read(s, c.status, c.mode), VANTIX_OK);

    // Group numbers in the order their samples come out of one word. Without flags a word gives
    // one sample, with one flag two, and with both flags four.
    std::vector<int32_t> order{0};
    if (s.trim && s.deep) order = {2, 3, 0, 1};
    if (s.trim != s.deep) order = s.deep ? std::vector<int32_t>{1, 0} : std::vector<int32_t>{0, 1};
    const auto per = static_cast<int64_t>(order.size());
    for (int32_t t = 0; t < s.dataCount; ++t) {
        // e counts samples from the start of the memory. For QuadBothClear, sample 0 has e = 3, so
        // word 0, group order[3] = 1 and value 1; sample 1 has e = 4, so word 1, group 2 and value
        // 4·1 + 2 = 6.
        const int64_t e = t + c.offset + c.shift;
        const int64_t p = e / per;
        const uint32_t expected =
            static_cast<uint32_t>(groups * p + order[static_cast<size_t>(e % per)]) & mask;
        ASSERT_EQ(sample(t, n), expected) << "sample " << t;
    }
}

// With both flags a clear fine flag adds 1 to the offset and a clear coarse flag adds 2, which
// gives 0 to 3. The shift of 97 depends on the exact mode text and not on the channel count:
// Shift97For100MHz16ch256K has 8 channels, and one trailing space in NearMissModeShifts96 brings
// it down to 96.
INSTANTIATE_TEST_SUITE_P(
    Cases, SampleOrder,
    testing::Values(
        // Trimmed small module: φ from the fine flag (bit 2, or bits 3..4 == 0x10).
        OrderCase{"TrimFineClearStartsAtG1", {2, 0, 1, true, false, 8, 2047}, 0, "", 1, 0},
        OrderCase{"TrimFineSetByBit2", {2, 0, 1, true, false, 8, 2047}, 0x04, "", 0, 0},
        OrderCase{"TrimFineSetByBit4Alone", {2, 0, 1, true, false, 8, 2047}, 0x10, "", 0, 0},
        OrderCase{"TrimFineClearByBits3And4", {2, 0, 1, true, false, 8, 2047}, 0x18, "", 1, 0},
        OrderCase{"TrimFineClearByBit3Alone", {2, 0, 1, true, false, 16, 1023}, 0x08, "", 1, 0},
        // Four samples per word: both flags set start at G2, both clear at G1.
        OrderCase{"QuadBothSet", {2, 0, 1, true, true, 8, 1000}, kCoarse | kFine, "", 0, 0},
        OrderCase{"QuadBothClear", {2, 0, 1, true, true, 8, 1000}, 0, "", 3, 0},
        OrderCase{"QuadCoarseOnly", {2, 0, 1, true, true, 8, 1000}, kCoarse, "", 1, 0},
        OrderCase{"QuadFineOnly", {2, 0, 1, true, true, 5, 1000}, kFine, "", 2, 0},
        OrderCase{"DeepPairCoarseSet", {2, 0, 1, false, true, 16, 1000}, kCoarse, "", 0, 0},
        OrderCase{"DeepPairCoarseClear", {2, 0, 1, false, true, 11, 1000}, kFine, "", 1, 0},
        OrderCase{"SingleNoOffset", {2, 0, 1, false, false, 32, 1000}, kCoarse | kFine, "", 0, 0},
        // Window shift from D >= 32000, 97 only for the four 16-channel mode texts.
        OrderCase{"Shift97For100MHz16ch32K",
                  {8, kWide, 9, false, true, 16, 32639},
                  kCoarse,
                  "100MHz 16ch 32Kbit",
                  0,
                  97},
        OrderCase{
            "Shift96For200MHz8ch32K", {8, kWide, 9, true, true, 8, 32638}, 0, "200MHz 8ch 32Kbit", 3, 96},
        OrderCase{"Shift97ForExternal16ch256K",
                  {8, kWide, 9, false, true, 16, 262015},
                  0,
                  "外部ｸﾛｯｸ 16ch 256Kbit",
                  1,
                  97},
        OrderCase{"Shift97ForExternal16ch32K",
                  {7, kWide, 8, false, true, 16, 32639},
                  kCoarse,
                  "外部ｸﾛｯｸ 16ch 32Kbit",
                  0,
                  97},
        OrderCase{"Shift97For100MHz16ch256K",
                  {7, kWide, 8, true, true, 8, 262014},
                  0x10,
                  "100MHz 16ch 256Kbit",
                  2,
                  97},
        OrderCase{"NearMissModeShifts96",
                  {8, kWide, 9, false, true, 16, 32639},
                  kCoarse,
                  "100MHz 16ch 32Kbit ",
                  0,
                  96},
        OrderCase{
            "NoShiftBelow32000", {8, kWide, 9, false, true, 16, 31999}, kCoarse, "100MHz 16ch 32Kbit", 0, 0}),
    [](const auto& info) { return info.param.name; });

const Capture k256K{8, kWide, 9, true, true, 8, 262014};  // LastBlock 4095 → 127 in the wide form

TEST_F(Readout, ProgressFor256KbitModesOnly) {
    kit.replyWith(std::vector<uint8_t>(2048, 0));
    ASSERT_EQ(read(k256K, 0, "200MHz 8ch 256Kbit"), VANTIX_OK);
    EXPECT_EQ(progress.events,
              (std::vector<std::string>{"show 測定データ読込|測定データを読み込んでいます。", "5", "15", "24",
                                        "34", "43", "53", "62", "71", "81", "90", "100", "close"}));
    progress.events.clear();
    ASSERT_EQ(read({8, kWide, 9, true, true, 8, 32638}, 0, "200MHz 8ch 32Kbit"), VANTIX_OK);
    EXPECT_TRUE(progress.events.empty());
}

// Every reply fails, so the readout ends after one read command, without a retry. The display is
// already open by then and must be closed on the error path too.
TEST_F(Readout, FailedBlockZeroClosesWindowAndLeavesBufferUntouched) {
    kit.replier = [](uint16_t, std::span<uint8_t>) { return -1; };
    EXPECT_EQ(read(k256K, 0, "200MHz 8ch 256Kbit"), VANTIX_ERR_READ);
    EXPECT_EQ(progress.events,
              (std::vector<std::string>{"show 測定データ読込|測定データを読み込んでいます。", "5", "close"}));
    EXPECT_EQ(codes(), (std::vector<int32_t>{cmd::kReadoutPrepare, cmd::kReadCapture2048}));
    EXPECT_TRUE(untouched());
}

// 1024 samples at 8 used words per reply take 128 reads, so the failure hits the very last one.
// The untouched buffer then shows that conversion starts only after all blocks have arrived.
TEST_F(Readout, FailedLastBlockStopsBeforeConverting) {
    kit.replier = [this](uint16_t, std::span<uint8_t> reply) {
        return ++reads == 128 ? -1 : int(reply.size());
    };
    EXPECT_EQ(read({2, 0, 1, false, false, 32, 1024}), VANTIX_ERR_READ);
    EXPECT_EQ(codes().size(), 128u);
    EXPECT_TRUE(untouched());
}

// A block that arrives in part would leave zeros in the capture: the readout fails instead.
TEST_F(Readout, ShortBlockStopsBeforeConverting) {
    kit.replier = [this](uint16_t, std::span<uint8_t> reply) {
        return ++reads == 64 ? int(reply.size() / 2) : int(reply.size());
    };
    EXPECT_EQ(read({2, 0, 1, false, false, 32, 1024}), VANTIX_ERR_READ);
    EXPECT_EQ(codes().size(), 64u);
    EXPECT_TRUE(untouched());
}

// The kit records a command even when its write fails, so the code list still holds the
// preparation. The empty event list shows that the display opens only after the preparation has
// succeeded.
TEST_F(Readout, FailedPreparationReadsNothing) {
    kit.writer = [](const Transfer&) { return false; };
    EXPECT_EQ(read(k256K, 0, "200MHz 8ch 256Kbit"), VANTIX_ERR_WRITE);
    EXPECT_EQ(codes(), std::vector<int32_t>{cmd::kReadoutPrepare});
    EXPECT_TRUE(progress.events.empty());
    EXPECT_TRUE(untouched());
}

struct RefusalCase {
    std::string name;
    int32_t slot;
    Capture setup;
};
void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.name;
}

class Refusal : public Readout, public testing::WithParamInterface<RefusalCase> {};

// Calls ReadLogiData directly because read() is tied to kSlot. Masking with 15 turns module 16
// into 0 and -1 into 15, which keeps the flag index in range while the table still holds the bad
// number.
TEST_P(Refusal, SendsNothingAndWritesNothing) {
    const RefusalCase& c = GetParam();
    props = {};
    props.TrimFlag[c.setup.module & 15] = c.setup.trim;
    props.DeepMemoryFlag[c.setup.module & 15] = c.setup.deep;
    for (int32_t s = 0; s < 4; ++s) {
        table[s] = c.setup.module;
        table[8 + s] = c.setup.channels;
        table[16 + s] = c.setup.dataCount;
    }
    EXPECT_EQ(ReadLogiData(c.slot, c.setup.type, c.setup.hw, 0, "200MHz 8ch 256Kbit", &props, table,
                           captureBytes()),
              VANTIX_ERR_READOUT_TABLE);
    EXPECT_TRUE(kit.transfers.empty());
    EXPECT_TRUE(progress.events.empty());
    EXPECT_TRUE(untouched());
}

// Nine channels at four samples per word need 36 bits and 17 channels at two need 34, more than a
// word has. DeepPairWritesPastSlot fails because 262017 + 128 = 262145 is one more than the 262144
// samples of a channel. ShiftReadsPastSlot would reach index 262099 + 96 = 262195. HugeDataCount
// is the largest int32_t, so adding the shift in 32 bits would overflow.
INSTANTIATE_TEST_SUITE_P(
    Cases, Refusal,
    testing::Values(RefusalCase{"SlotBelow0", -1, {}}, RefusalCase{"SlotAbove3", 4, {}},
                    RefusalCase{"ModuleAbove15", 0, {8, kWide, 16, false, true, 16, 2048}},
                    RefusalCase{"ModuleNegative", 0, {8, kWide, -1, false, false, 8, 2048}},
                    RefusalCase{"NineChannelsBothFlags", 0, {8, kWide, 9, true, true, 9, 32638}},
                    RefusalCase{"SeventeenChannelsOneFlag", 0, {8, kWide, 9, false, true, 17, 32639}},
                    RefusalCase{"SeventeenChannelsTrim", 0, {2, 0, 1, true, false, 17, 2047}},
                    RefusalCase{"ThirtyThreeChannels", 0, {2, 0, 1, false, false, 33, 2048}},
                    RefusalCase{"NegativeChannels", 0, {2, 0, 1, false, false, -1, 2048}},
                    RefusalCase{"NegativeDataCount", 0, {2, 0, 1, false, false, 8, -8}},
                    RefusalCase{
                        "DeepModuleBelow8TooManyPositions", 0, {8, kWide, 7, false, true, 16, 262015}},
                    RefusalCase{"SingleWordPastWordStore", 0, {8, kWide, 9, false, false, 32, 131073}},
                    RefusalCase{"DeepPairWritesPastSlot", 3, {8, kWide, 9, false, true, 16, 262017}},
                    RefusalCase{"ShiftReadsPastSlot", 1, {5, 0, 8, true, false, 8, 262100}},
                    RefusalCase{"HugeDataCount", 0, {8, kWide, 9, true, true, 8, 0x7FFFFFFF}}),
    [](const auto& info) { return info.param.name; });

// The row for slot 0 is valid, so the null pointer is the only reason to refuse. An empty mode
// text, by contrast, is accepted in many SampleOrder cases.
TEST_F(Readout, NullPointersAreRefused) {
    table[0] = 1;
    table[8] = 8;
    table[16] = 1024;
    EXPECT_EQ(ReadLogiData(0, 2, 0, 0, nullptr, &props, table, captureBytes()), VANTIX_ERR_READOUT_TABLE);
    EXPECT_EQ(ReadLogiData(0, 2, 0, 0, "", nullptr, table, captureBytes()), VANTIX_ERR_READOUT_TABLE);
    EXPECT_EQ(ReadLogiData(0, 2, 0, 0, "", &props, nullptr, captureBytes()), VANTIX_ERR_READOUT_TABLE);
    EXPECT_EQ(ReadLogiData(0, 2, 0, 0, "", &props, table, nullptr), VANTIX_ERR_READOUT_TABLE);
    EXPECT_TRUE(kit.transfers.empty());
    EXPECT_TRUE(untouched());
}

}  // namespace
}  // namespace vantix::test
