// SPDX-License-Identifier: MIT
// The mode table, the .ttf parser and sum, and the command plan of each transfer path.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/protocol/Commands.h"
#include "lib/wire/CircuitFile.h"
#include "tests/lib_download/PlanRecorder.h"

namespace vantix::wire {
namespace {

using test::Fixture;
using test::PlanRecorder;

// Each part of the circuit transfer is checked on its own: mode lookup, choice of path, text
// parser, size check and the command plan. The plan tests hand runConfiguration an image from
// Fixture::image, not from parseCircuit, so a parser fault cannot disturb them. PlanRecorder
// stands in for the device: it logs commands and events in order and answers status reads from
// statusReplies, or with 0x06 once that queue is empty. Expected counts follow from an image of L
// lines having L - 1 body lines plus the values of its last line.
struct ModeCase {
    std::string mode;
    int32_t deviceType;
    // An empty name and nullopt differ: empty means the mode is listed but has no file for this
    // type, nullopt means the mode is not listed.
    std::optional<std::string_view> baseName;
};

TEST(CircuitBaseName, MapsModeAndTypeByteForByte) {
    // Spelled as UTF-8 bytes because the half-width katakana matter: the full-width spelling of
    // the same word, further down the table, must not match.
    const std::string extClk =
        "\xE5\xA4\x96\xE9\x83\xA8\xEF\xBD\xB8\xEF\xBE\x9B\xEF\xBD\xAF\xEF\xBD\xB8";  // 外部ｸﾛｯｸ
    // Types 3, 42 and -1 share the name of type 1 for "50MHz 16ch 1Kbit", so that mode has a
    // fallback for unlisted types. The last row is 17 characters plus a NUL, which shows that the
    // whole length is compared and not just the text up to the NUL.
    const std::vector<ModeCase> cases{
        {"200MHz 8ch 32Kbit", 8, "KV-340_200m8ch32k"},
        {"200MHz 8ch 256Kbit", 7, "KV-330_200m8ch256k"},
        {"100MHz 16ch 32Kbit", 8, "KV-340_100m16ch32k"},
        {"100MHz 16ch 256Kbit", 7, "KV-330_100m16ch256k"},
        {extClk + " 16ch 32Kbit", 7, "KV-330_ExtClk16ch32k"},
        {extClk + " 16ch 256Kbit", 8, "KV-340_ExtClk16ch256k"},
        {"100MHz 16ch 1Kbit", 4, "100M16C1K_S"},
        {"100MHz 16ch 1Kbit", 6, "KV-320_100m16ch1k-1X"},
        {"100MHz 8ch 2Kbit", 5, "100M8C8Z2K_D"},
        {"100MHz 8ch 2Kbit", 6, "KV-320_100m8ch2k-1X"},
        {"66.6MHz 16ch 1Kbit", 9, "KV-310_66m16ch1k"},
        {"66.6MHz 8ch 2Kbit", 9, "KV-310_66m8ch2k"},
        {"50MHz 16ch 1Kbit", 1, "50M16C1K_S"},
        {"50MHz 16ch 1Kbit", 3, "50M16C1K_S"},
        {"50MHz 16ch 1Kbit", 42, "50M16C1K_S"},
        {"50MHz 16ch 1Kbit", -1, "50M16C1K_S"},
        {"50MHz 8ch 2Kbit", 1, "50M8C2K_S"},
        {"50MHz 8ch 2Kbit", 2, "50M8C8Z2K_S"},
        {"50MHz 8ch 2Kbit", 4, "50M8C8Z2K_S"},
        {"信号発生 8ch 32Kbit", 8, "KV-340_Gen8ch32k"},
        {"折返しテスト", 1, "TEST-110"},
        {"折返しテスト", 5, "TEST-120"},
        {"折返しテスト", 6, "TEST-320-1X"},
        {"折返しテスト", 9, "TEST-310"},
        // Listed modes without a file for the type.
        {"200MHz 8ch 32Kbit", 1, ""},
        {"折返しテスト", 3, ""},
        {"66.6MHz 8ch 2Kbit", 10, ""},
        {"50MHz 8ch 2Kbit", 5, ""},
        // One byte off: no mode at all.
        {"", 8, std::nullopt},
        {"200MHz 8ch 32kbit", 8, std::nullopt},
        {"200MHz 8ch 32Kbit ", 8, std::nullopt},
        {"200MHz  8ch 32Kbit", 8, std::nullopt},
        {"外部クロック 16ch 32Kbit", 8, std::nullopt},  // full-width katakana
        {extClk + "\xE3\x80\x80"
                  "16ch 32Kbit",
         8, std::nullopt},  // ideographic space
        {std::string("200MHz 8ch 32Kbit\0", 18), 8, std::nullopt},
    };
    for (const ModeCase& c : cases) {
        EXPECT_EQ(circuitBaseName(c.mode, c.deviceType), c.baseName) << c.mode << " / " << c.deviceType;
    }
}

TEST(TransferPathChoice, GroupAndBoardByte) {
    // Types 1 and 5 stay on the older path even with 2 in byte 2 of the board value; that byte
    // counts only for the newer types.
    EXPECT_EQ(transferPath(1, 0x00020000), TransferPath::Older);
    EXPECT_EQ(transferPath(5, 0x00020000), TransferPath::Older);
    EXPECT_EQ(transferPath(6, 0x00020000), TransferPath::Block);
    // The other three bytes are all ones here, so the choice must mask out byte 2: 0xFF02FFFF
    // gives 0x02.
    EXPECT_EQ(transferPath(9, 0xFF02FFFF), TransferPath::Block);
    EXPECT_EQ(transferPath(8, 0x00010000), TransferPath::Newer8);
    EXPECT_EQ(transferPath(8, 0x00000002), TransferPath::Newer8);  // byte 0, not byte 2
    EXPECT_EQ(transferPath(8, 0x02000000), TransferPath::Newer8);
}

TEST(ParseCircuit, SumCountsCompleteFieldsAndSendsTheLastOne) {
    CircuitImage image;
    // Line 0: 16 sent values and one more field that is summed only; last line lacks its final separator.
    std::string text = Fixture::line(16, 1) + "200,\r\n" + "  7,  8,  9";
    // Trailing fields beyond kNewerLineValues still pass the number check and enter the sum, but
    // they never reach body.
    ASSERT_EQ(parseCircuit(text, kNewerLineValues, image), ParseStatus::Ok);
    EXPECT_EQ(image.lines, 2u);
    EXPECT_EQ(image.body, Fixture::values(16, 1));
    EXPECT_EQ(image.last, (std::vector<uint8_t>{7, 8, 9}));
    // The 9 is missing from the sum although it is in last: a value is summed only when a
    // character follows it as separator.
    EXPECT_EQ(image.sum, Fixture::sum(16, 1) + 200 + 7 + 8);

    // With the separator the last value is summed too; the bytes sent are the same.
    CircuitImage withSeparator;
    // The appended comma completes the field of the 9, so the sum grows by exactly 9.
    ASSERT_EQ(parseCircuit(text + ",\n", kNewerLineValues, withSeparator), ParseStatus::Ok);
    EXPECT_EQ(withSeparator.lines, 2u) << "a final line break starts no new line";
    EXPECT_EQ(withSeparator.last, image.last);
    EXPECT_EQ(withSeparator.sum, image.sum + 9);
}

TEST(ParseCircuit, FieldsAndLines) {
    struct Case {
        std::string text;
        ParseStatus status;
        uint32_t sum;
    };
    // Fields are read by position, three characters and then one separator, so "1  ,  2, 3 ,"
    // yields 1, 2 and 3. In the short-line row the trailing "1," is too short to be a value, but
    // it makes the 15-field line a non-last one, and only non-last lines need the full 16 values.
    const std::vector<Case> cases{
        {"", ParseStatus::Ok, 0},
        {"\n", ParseStatus::Ok, 0},            // one empty line
        {"1  ,  2, 3 ,", ParseStatus::Ok, 6},  // spaces anywhere are left out
        {"255,", ParseStatus::Ok, 255},
        {"256,", ParseStatus::ValueTooLarge, 0},
        {"   ,", ParseStatus::NotANumber, 0},
        {" -1,", ParseStatus::NotANumber, 0},
        {" +1,", ParseStatus::NotANumber, 0},
        {"  x,", ParseStatus::NotANumber, 0},
        {"  1,  2", ParseStatus::Ok, 1},      // a 3-character last field is a value
        {"  1,  ", ParseStatus::Ok, 1},       // a 2-character remnant is not
        {"  1;  2|  3", ParseStatus::Ok, 3},  // the separator is never read
        {Fixture::line(15, 0) + "\n1,", ParseStatus::ShortLine, 0},
        {Fixture::line(15, 0) + "  1\n  1,", ParseStatus::Ok,
         Fixture::sum(15, 0) + 1},  // 16th value unsummed
        {std::string("\n").append(Fixture::line(16, 0)), ParseStatus::ShortLine, 0},
    };
    for (const Case& c : cases) {
        CircuitImage image;
        EXPECT_EQ(parseCircuit(c.text, kNewerLineValues, image), c.status) << c.text;
        // The sum is compared only for accepted text; the 0 in the refused rows is not checked.
        if (c.status == ParseStatus::Ok) {
            EXPECT_EQ(image.sum, c.sum) << c.text;
        }
    }
    CircuitImage older;
    // The older path needs 77 values in a non-last line, so 76 fields are refused and 77 pass. The
    // "1," after the break is again only there to start another line.
    EXPECT_EQ(parseCircuit(Fixture::line(76, 0) + "\n1,", kOlderLineValues, older), ParseStatus::ShortLine);
    EXPECT_EQ(parseCircuit(Fixture::line(77, 0) + "\n1,", kOlderLineValues, older), ParseStatus::Ok);
}

TEST(Carriable, StepAndStagingLimits) {
    struct Case {
        std::size_t lines;
        TransferPath path;
        bool ok;
    };
    // Per-line paths take a checkpoint every L / 10 lines, which is 0 for 2 to 9 lines; a single
    // line has no body and needs no step. The block path counts (L - 1) / 64 blocks instead: 65
    // lines give 1 block and 640 give 9, both refused, while 64 give none and 641 give 10. At the
    // top, 7876 lines stage 7875 * 16 = 126000 bytes.
    const std::vector<Case> cases{
        {0, TransferPath::Older, false},    {1, TransferPath::Older, true},
        {2, TransferPath::Newer8, false},   {9, TransferPath::Older, false},
        {10, TransferPath::Newer8, true},   {20000, TransferPath::Newer8, true},
        {1, TransferPath::Block, true},     {65, TransferPath::Block, false},
        {64, TransferPath::Block, true},    {640, TransferPath::Block, false},
        {641, TransferPath::Block, true},   {7876, TransferPath::Block, true},
        {7877, TransferPath::Block, false},
    };
    for (const Case& c : cases) {
        CircuitImage image;
        // Only the line count is set, since the decision must not depend on the contents.
        image.lines = c.lines;
        EXPECT_EQ(carriable(image, c.path), c.ok) << c.lines << " lines, path " << static_cast<int>(c.path);
    }
}

TEST(ConfigurationPlan, OlderPathGroupsEachLineAsNine242AndOne243) {
    const CircuitImage image = Fixture::image(12, kOlderLineValues, {5, 6});
    PlanRecorder port;
    EXPECT_EQ(runConfiguration(image, TransferPath::Older, port), ConfigOutcome::Configured);
    // One 241, ten commands for each of the 11 body lines, two last values and four zero commands
    // make 117.
    ASSERT_EQ(port.sends.size(), 1u + 11 * 10 + 2 + 4);
    EXPECT_EQ(port.sends[0].code, cmd::kConfigBegin);
    EXPECT_TRUE(port.sends[0].bytes.empty());
    for (std::size_t k = 0; k < 11; ++k) {
        const std::vector<uint8_t> line = Fixture::values(kOlderLineValues, static_cast<int>(k));
        for (std::size_t g = 0; g < 9; ++g) {
            // Index 1 skips the 241, and each line takes ten slots: nine groups of 8 values cover
            // 72 of the 77.
            const PlanRecorder::Send& s = port.sends[1 + 10 * k + g];
            EXPECT_EQ(s.code, cmd::kConfigData8);
            EXPECT_EQ(s.bytes, std::vector<uint8_t>(line.begin() + 8 * g, line.begin() + 8 * g + 8));
        }
        const PlanRecorder::Send& tail = port.sends[1 + 10 * k + 9];
        EXPECT_EQ(tail.code, cmd::kConfigData5);
        // The five values left over are padded with zeros to a full 8-byte payload.
        EXPECT_EQ(tail.bytes,
                  (std::vector<uint8_t>{line[72], line[73], line[74], line[75], line[76], 0, 0, 0}));
    }
    // The tail starts at 1 + 11 * 10 = 111.
    port.expectTail(111, {5, 6});
}

TEST(ConfigurationPlan, NewerPathSendsTwo242PerLine) {
    const CircuitImage image = Fixture::image(10, kNewerLineValues, {9});
    PlanRecorder port;
    EXPECT_EQ(runConfiguration(image, TransferPath::Newer8, port), ConfigOutcome::Configured);
    // Nine body lines of two commands each put the tail at index 19.
    ASSERT_EQ(port.sends.size(), 1u + 9 * 2 + 1 + 4);
    for (std::size_t k = 0; k < 9; ++k) {
        const std::vector<uint8_t> line = Fixture::values(kNewerLineValues, static_cast<int>(k));
        EXPECT_EQ(port.sends[1 + 2 * k].code, cmd::kConfigData8);
        EXPECT_EQ(port.sends[1 + 2 * k].bytes, std::vector<uint8_t>(line.begin(), line.begin() + 8));
        EXPECT_EQ(port.sends[2 + 2 * k].code, cmd::kConfigData8);
        EXPECT_EQ(port.sends[2 + 2 * k].bytes, std::vector<uint8_t>(line.begin() + 8, line.end()));
    }
    port.expectTail(19, {9});
}

TEST(ConfigurationPlan, CheckpointsOfA1009LineFile) {
    const CircuitImage image = Fixture::image(1009, kNewerLineValues, {});
    PlanRecorder port;
    EXPECT_EQ(runConfiguration(image, TransferPath::Newer8, port), ConfigOutcome::Configured);
    // Status after lines 0, 100, ..., 1000 (1, 101, ..., 1001 lines sent).
    std::vector<std::size_t> expectedReads;
    for (std::size_t k = 0; k <= 1000; k += 100) expectedReads.push_back(k + 1);
    // statusAfterLines stops at "close", so the final status read is not among these.
    EXPECT_EQ(port.statusAfterLines(2), expectedReads);
    // Progress 10 when shown, 20 from line 100, ..., 100 from line 900; unchanged from line 1000.
    std::vector<std::pair<std::size_t, int>> expectedProgress{{0, 10}};
    for (int q = 1; q <= 9; ++q)
        expectedProgress.emplace_back(static_cast<std::size_t>(q * 100 + 1), 10 * (q + 1));
    // The first entry also fixes the order: progressAfterLines subtracts one for the 241, so a
    // position set before that command would wrap around instead of giving 0.
    EXPECT_EQ(port.progressAfterLines(2), expectedProgress);
    port.expectTail(1 + 1008 * 2, {});
}

TEST(ConfigurationPlan, NStatusLowAfterTheFirstLineStopsAtOnce) {
    const CircuitImage image = Fixture::image(20, kNewerLineValues, {1, 2});
    PlanRecorder port;
    port.statusReplies = {0x02};  // CONF_DONE without nSTATUS
    EXPECT_EQ(runConfiguration(image, TransferPath::Newer8, port), ConfigOutcome::NStatusLow);
    EXPECT_EQ(port.sends.size(), 3u) << "241 and line 0";
    // The window is closed on this early exit too, and no tail or second status read follows.
    EXPECT_EQ(port.events, (std::vector<std::string>{"show", "progress 10", "status", "close"}));
}

TEST(ConfigurationPlan, ConfDoneLowAfterAllData) {
    const CircuitImage image = Fixture::image(10, kNewerLineValues, {1});
    PlanRecorder port;
    // All ten replies are needed: with nine, the final read would fall back to 0x06 and the
    // outcome would be Configured.
    port.statusReplies.assign(10, 0x04);  // nSTATUS at the nine checkpoints, then no CONF_DONE
    EXPECT_EQ(runConfiguration(image, TransferPath::Newer8, port), ConfigOutcome::NotConfigured);
    // A missing CONF_DONE shows only in the final read, so the complete plan has been sent by
    // then.
    EXPECT_EQ(port.sends.size(), 1u + 18 + 1 + 4);
    EXPECT_EQ(port.events.back(), "status");
}

TEST(ConfigurationPlan, BlockPathLeftOverLines) {
    struct Case {
        std::size_t staged;  // L - 1
        std::size_t pairs;
        bool single;
    };
    // All four cases hold exactly ten blocks of 64 lines. The rest goes out as pairs and at most
    // one single line: 645 - 640 = 5 gives two pairs and one single.
    for (const Case c : {Case{640, 0, false}, Case{641, 0, true}, Case{642, 1, false}, Case{645, 2, true}}) {
        const CircuitImage image = Fixture::image(c.staged + 1, kNewerLineValues, {3});
        PlanRecorder port;
        EXPECT_EQ(runConfiguration(image, TransferPath::Block, port), ConfigOutcome::Configured);
        // A block is 64 * 16 = 1024 bytes, sent as 32 commands of 32 bytes.
        const std::size_t blockSends = 10 * 32;
        ASSERT_EQ(port.sends.size(), 1 + blockSends + c.pairs + (c.single ? 2 : 0) + 1 + 4) << c.staged;
        // Blocks and pairs: consecutive 32-byte slices of the staging buffer, in file order.
        std::vector<uint8_t> sent;
        for (std::size_t i = 1; i <= blockSends + c.pairs; ++i) {
            EXPECT_EQ(port.sends[i].code, cmd::kConfigData32);
            EXPECT_EQ(port.sends[i].bytes.size(), 32u);
            sent.insert(sent.end(), port.sends[i].bytes.begin(), port.sends[i].bytes.end());
        }
        // The single line, if there is one, comes after all pairs, as two commands of 8 bytes.
        std::size_t next = 1 + blockSends + c.pairs;
        if (c.single) {
            for (int half = 0; half < 2; ++half, ++next) {
                EXPECT_EQ(port.sends[next].code, cmd::kConfigData8);
                sent.insert(sent.end(), port.sends[next].bytes.begin(), port.sends[next].bytes.end());
            }
        }
        // Comparing the joined payloads with body catches a lost, repeated or reordered slice at
        // the seams between blocks, pairs and single line.
        EXPECT_EQ(sent, image.body) << c.staged;
        EXPECT_EQ(port.sends[next].code, cmd::kConfigData1);
        // One checkpoint per block (step 1), so the status is read after every block.
        EXPECT_EQ(port.countEvents("status"), 11);
    }
}

TEST(ConfigurationPlan, BlockPathWithoutBlocksHasNoCheckpoint) {
    // These leave 0, 1 and 63 staged lines, all less than one block, so only the final status read
    // remains and the position stays at 10.
    for (const std::size_t lines : {std::size_t{1}, std::size_t{2}, std::size_t{64}}) {
        const CircuitImage image = Fixture::image(lines, kNewerLineValues, {4});
        PlanRecorder port;
        EXPECT_EQ(runConfiguration(image, TransferPath::Block, port), ConfigOutcome::Configured);
        EXPECT_EQ(port.countEvents("status"), 1) << lines;
        EXPECT_EQ(port.countEvents("progress 10"), 1) << lines;
        EXPECT_EQ(port.countEvents("progress 20"), 0) << lines;
    }
}

}  // namespace
}  // namespace vantix::wire
