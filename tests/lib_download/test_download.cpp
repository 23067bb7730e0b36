// SPDX-License-Identifier: MIT
// DownLoad through the scripted kit: result codes, their side effects and the frames on the wire.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/protocol/UsbLink.h"
#include "tests/lib_download/DownloadFixture.h"
#include "tests/lib_download/PlanRecorder.h"

namespace vantix::test {
namespace {

// Each test writes a circuit file into a temporary folder, enters its expected sum in sums, runs a
// download and checks the result code, the progress events and the frames the kit received. The
// folder, the kit, the status settings and the progress log come from the DownloadTest fixture.
// Mode, file, contents and sum are all checked before the first command, so a refusal must leave
// both kit.transfers and progress.events empty. Later failures come from status reads and must
// still close the progress window.
constexpr uint32_t kNarrow = 0x00010000;
// Byte 2 holds 2, which selects the block path for types above 5; type 5 stays on the older path
// even with this value.
constexpr uint32_t kWide = 0x00020000;
const std::string kShow = "show ダウンロード / ロジックアナライザ回路をダウンロードしています。";

// `lines` fixture lines of perLine fields, the last one holding lastValues fields without a final separator.
std::string fixtureText(int lines, int perLine, int lastValues) {
    std::string text;
    for (int k = 0; k + 1 < lines; ++k) text += Fixture::line(perLine, k) + "\r\n";
    std::string last = Fixture::line(lastValues, lines - 1);
    // Dropping the last comma leaves the final value sent but not summed. The check is needed
    // because pop_back on an empty string is undefined, and lastValues may be 0.
    if (!last.empty()) last.pop_back();
    return text + last;
}
// Must stay in step with fixtureText: full lines count completely, the last line without its final
// value. For (10, 16, 3) that is nine lines of 16 values plus two of the three last ones.
uint32_t fixtureSum(int lines, int perLine, int lastValues) {
    uint32_t sum = 0;
    for (int k = 0; k + 1 < lines; ++k) sum += Fixture::sum(perLine, k);
    return sum + (lastValues > 0 ? Fixture::sum(lastValues - 1, lines - 1) : 0);
}

TEST_F(DownloadTest, UnknownModeTouchesNeitherFolderNorDevice) {
    open();
    // Each mode is a near miss of a listed one, such as a trailing space, half-width katakana or a
    // capital B, except for the empty string.
    for (const std::string mode :
         {"", "折返しテスト ", "折返しﾃｽﾄ", "50MHz 16ch 1KBit", "50MHz 16ch 1Kbit\n"}) {
        EXPECT_EQ(download(1, 0, mode), VANTIX_ERR_UNKNOWN_MODE) << mode;
    }
    // Null pointers end with the same code as an unknown mode, before any folder is looked at.
    EXPECT_EQ(downloadCircuit(1, 0, nullptr, nullptr, {}), VANTIX_ERR_UNKNOWN_MODE);
    EXPECT_TRUE(kit.transfers.empty());
    EXPECT_TRUE(progress.events.empty());
}

TEST_F(DownloadTest, MissingOrUnreadableFileSendsNothing) {
    open();
    EXPECT_EQ(download(1, 0, "折返しテスト"), VANTIX_ERR_FILE_MISSING);
    // A pair without a BaseName looks for ".ttf" itself.
    EXPECT_EQ(download(1, 0, "200MHz 8ch 32Kbit"), VANTIX_ERR_FILE_MISSING);
    // Type 3 has no loopback file, so this is also a listed mode with an empty base name.
    EXPECT_EQ(download(3, 0, "折返しテスト"), VANTIX_ERR_FILE_MISSING);
    // A directory under the file's name exists but cannot be read as a file.
    std::filesystem::create_directory(dir.path("TEST-110.ttf"));
    // With the sum entered, a missing entry cannot be what stops the download.
    sums["TEST-110.ttf"] = 0;
    EXPECT_EQ(download(1, 0, "折返しテスト"), VANTIX_ERR_FILE_MISSING);
    EXPECT_TRUE(kit.transfers.empty());
    EXPECT_TRUE(progress.events.empty());
}

// A file larger than any circuit is refused before it is read: a sparse terabyte would
// otherwise be read into memory first.
TEST_F(DownloadTest, OversizedFileIsRefusedUnread) {
    open();
    dir.write("TEST-340.ttf", "");
    sums["TEST-340.ttf"] = 0;
    std::error_code error;
    // The error_code overload does not throw, so a file system that cannot hold such a file skips
    // the test instead of failing it.
    std::filesystem::resize_file(dir.path("TEST-340.ttf"), std::uintmax_t{1} << 40, error);
    if (error) GTEST_SKIP() << "no sparse terabyte on this file system: " << error.message();
    // The file exists, so the refusal is about its content and not reported as missing.
    EXPECT_EQ(download(8, kNarrow, "折返しテスト"), VANTIX_ERR_FILE_CONTENT);
    EXPECT_TRUE(kit.transfers.empty());
    EXPECT_TRUE(progress.events.empty());
}

TEST_F(DownloadTest, PairWithoutBaseNameLoadsDotTtf) {
    open();
    dir.write(".ttf", "  1,  2");
    // Only the 1 is summed, as no separator follows the 2.
    sums[".ttf"] = 1;
    EXPECT_EQ(download(3, 0, "折返しテスト"), VANTIX_OK);
    // One 241, two last values, four zero commands and the final status request. A single line has
    // no body and so no checkpoint.
    EXPECT_EQ(frames().size(), 1u + 2 + 4 + 1);
}

TEST_F(DownloadTest, RefusedFilesSendNothingAndShowNothing) {
    open();
    struct Case {
        const char* what;
        int32_t type;
        uint32_t board;
        std::string text;
        // An absent entry must be refused like a wrong sum; 0 could not express it, since the
        // empty file really sums to 0.
        std::optional<uint32_t> sum;  // nullopt: no entry for the name
    };
    const std::string good = fixtureText(10, 16, 3);
    const uint32_t goodSum = fixtureSum(10, 16, 3);
    std::string notNumber = good;
    // Overwriting one character keeps the length, so all later fields stay aligned and only the
    // first one is bad.
    notNumber[1] = 'x';
    std::string tooLarge = good;
    // Fixture::value(0, 0) is 1, so "  1" becomes "256". Its row corrects the sum by -1 + 256,
    // which leaves the range check as the only reason to refuse.
    tooLarge.replace(0, 3, "256");
    // The size and short-line rows carry correct sums, so each is refused for its shape alone. For
    // example, 9 * 64 + 1 lines stage nine blocks, one too few for a checkpoint step of at least
    // 1.
    const std::vector<Case> cases{
        {"no ExpectedSum", 8, kNarrow, good, std::nullopt},
        {"sum off by one", 8, kNarrow, good, goodSum + 1},
        {"sum off by one (older)", 1, 0, fixtureText(10, 77, 1), fixtureSum(10, 77, 1) - 1},
        {"field not a number", 8, kNarrow, notNumber, goodSum},
        {"value above 255", 8, kNarrow, tooLarge, goodSum - Fixture::value(0, 0) + 256},
        {"empty file", 8, kNarrow, "", 0},
        {"2 lines, per-line path", 8, kNarrow, fixtureText(2, 16, 1), fixtureSum(2, 16, 1)},
        {"9 lines, per-line path", 1, 0, fixtureText(9, 77, 1), fixtureSum(9, 77, 1)},
        {"1 block, block path", 8, kWide, fixtureText(65, 16, 1), fixtureSum(65, 16, 1)},
        {"9 blocks, block path", 8, kWide, fixtureText(9 * 64 + 1, 16, 1), fixtureSum(9 * 64 + 1, 16, 1)},
        {"7877 lines, block path", 8, kWide, fixtureText(7877, 16, 1), fixtureSum(7877, 16, 1)},
        {"short line, older path", 1, 0, fixtureText(10, 76, 1), fixtureSum(10, 76, 1)},
        {"short line, newer path", 8, kNarrow, fixtureText(10, 15, 1), fixtureSum(10, 15, 1)},
    };
    for (const Case& c : cases) {
        const std::string name = c.type <= 5 ? "TEST-110.ttf" : "TEST-340.ttf";
        dir.write(name, c.text);
        // Cases share file names, so an entry left from an earlier one would hide a missing sum.
        sums.clear();
        if (c.sum) sums[name] = *c.sum;
        EXPECT_EQ(download(c.type, c.board, "折返しテスト"), VANTIX_ERR_FILE_CONTENT) << c.what;
    }
    // Checked once after the loop: nothing clears the logs in between, so a single frame from any
    // case would show here.
    EXPECT_TRUE(kit.transfers.empty());
    EXPECT_TRUE(progress.events.empty());
    // The same 7876-line limit lets the largest staged file through.
    dir.write("TEST-340.ttf", fixtureText(7876, 16, 1));
    sums = {{"TEST-340.ttf", fixtureSum(7876, 16, 1)}};
    EXPECT_EQ(download(8, kWide, "折返しテスト"), VANTIX_OK);
}

TEST_F(DownloadTest, ExportUsesTheShippedSums) {
    open();
    // "50MHz 16ch 1Kbit" names the same file for every model, but only the older group has its sum.
    std::filesystem::copy_file(VANTIX_CIRCUIT_DIR "50M16C1K_S.ttf", dir.path("50M16C1K_S.ttf"));
    // The file is present and intact; it is refused because the newer group has no sum under this
    // name.
    EXPECT_EQ(DownLoad(6, kNarrow, "50MHz 16ch 1Kbit", dir.folder().c_str()), VANTIX_ERR_FILE_CONTENT);
    EXPECT_TRUE(kit.transfers.empty());
    EXPECT_EQ(DownLoad(2, 0, "50MHz 16ch 1Kbit", dir.folder().c_str()), VANTIX_OK);
    // A file whose sum differs from the shipped one by one.
    std::string text;
    {
        std::ifstream in(VANTIX_CIRCUIT_DIR "TEST-110.ttf", std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    // The 9 is left out of the search because incrementing it gives ':', and the file would then
    // fail as not a number instead of by its sum.
    const std::size_t digit = text.find_first_of("012345678");
    ASSERT_NE(digit, std::string::npos);
    ++text[digit];
    dir.write("TEST-110.ttf", text);
    // The successful download above has already filled the log, so the refusal is checked by an
    // unchanged count.
    const std::size_t before = kit.transfers.size();
    EXPECT_EQ(DownLoad(1, 0, "折返しテスト", dir.folder().c_str()), VANTIX_ERR_FILE_CONTENT);
    EXPECT_EQ(kit.transfers.size(), before);
}

TEST_F(DownloadTest, NStatusLowAtTheFirstCheckpoint) {
    open();
    dir.write("TEST-340.ttf", fixtureText(20, 16, 2));
    sums["TEST-340.ttf"] = fixtureSum(20, 16, 2);
    // CONF_DONE is set but nSTATUS is not, and at a checkpoint nSTATUS is what decides.
    confStatus = 0x02;
    EXPECT_EQ(download(8, kNarrow, "折返しテスト"), VANTIX_ERR_NSTATUS);
    const std::vector<Frame> sent = frames();
    ASSERT_EQ(sent.size(), 4u) << "241, line 0 as two 242, the status request";
    EXPECT_EQ(sent[3].code, 245);
    // No position beyond 10 appears, because the first checkpoint already ends the download.
    EXPECT_EQ(progress.events, (std::vector<std::string>{kShow, "progress 10", "close"}));
}

TEST_F(DownloadTest, FailedStatusReadCountsAsZero) {
    open();
    dir.write("TEST-340.ttf", fixtureText(20, 16, 2));
    sums["TEST-340.ttf"] = fixtureSum(20, 16, 2);
    statusFails = true;
    EXPECT_EQ(download(8, kNarrow, "折返しテスト"), VANTIX_ERR_NSTATUS);
    // One read is enough to give up: a failed read is not repeated, and as 0 it lacks nSTATUS.
    EXPECT_EQ(statusReads, 1);
    EXPECT_FALSE(progress.shown);
}

TEST_F(DownloadTest, ConfDoneLowAfterAllData) {
    open();
    dir.write("TEST-340.ttf", fixtureText(20, 16, 2));
    sums["TEST-340.ttf"] = fixtureSum(20, 16, 2);
    // nSTATUS alone passes every checkpoint, so the missing CONF_DONE is noticed only at the end.
    confStatus = 0x04;
    EXPECT_EQ(download(8, kNarrow, "折返しテスト"), VANTIX_ERR_CONF_DONE);
    EXPECT_EQ(frames().size(), 1u + 19 * 2 + 10 + 2 + 4 + 1)
        << "every line; status every 2 lines and at the end";
    EXPECT_EQ(progress.events.back(), "close");
    EXPECT_FALSE(progress.shown);
}

TEST_F(DownloadTest, WithoutAnOpenDeviceEndsAtTheFirstCheckpoint) {
    dir.write("TEST-340.ttf", fixtureText(20, 16, 2));
    sums["TEST-340.ttf"] = fixtureSum(20, 16, 2);
    // The file is valid, so the plan starts and the window opens even without a device; the first
    // status read then brings no nSTATUS.
    EXPECT_EQ(download(8, kNarrow, "折返しテスト"), VANTIX_ERR_NSTATUS);
    EXPECT_TRUE(kit.transfers.empty());
    EXPECT_EQ(progress.events, (std::vector<std::string>{kShow, "progress 10", "close"}));
}

// Every frame of a small download on each path: pipes, command words and payload bytes.
TEST_F(DownloadTest, FramesOnEachPath) {
    struct Case {
        int32_t type;
        uint32_t board;
        int perLine;
        int lines;
    };
    open();
    for (const Case c :
         {Case{5, kWide, 77, 10}, Case{8, kNarrow, 16, 10}, Case{8, kWide, 16, 64 * 10 + 3 + 1}}) {
        // Frames of the previous case must go, since the whole log is compared.
        kit.transfers.clear();
        const std::string name = c.type <= 5 ? "TEST-120.ttf" : "TEST-340.ttf";
        dir.write(name, fixtureText(c.lines, c.perLine, 3));
        sums = {{name, fixtureSum(c.lines, c.perLine, 3)}};
        ASSERT_EQ(download(c.type, c.board, "折返しテスト"), VANTIX_OK);

        // What the frames should carry: a 245 after each checkpoint, payloads in file order.
        std::vector<Frame> expected{{usb::kCommandPipe, 241, {}}};
        // Type 5 is run with kWide as well, so the board value alone must not select the block
        // path.
        const bool block = c.board == kWide && c.type > 5;
        const int staged = c.lines - 1;
        const int blocks = block ? staged / 64 : 0;
        // The block case has 643 / 64 = 10 blocks, so its step of 10 / 10 = 1 asks for the status
        // after each block.
        const int step = block ? 1 : c.lines / 10;
        for (int k = 0; k < staged; ++k) {
            const std::vector<uint8_t> v = Fixture::values(c.perLine, k);
            if (k < blocks * 64) {
                // Two lines of 16 values fill one 32-byte payload, so a frame is due only at every
                // odd line.
                if (k % 2 == 1) {
                    std::vector<uint8_t> pair = Fixture::values(16, k - 1);
                    pair.insert(pair.end(), v.begin(), v.end());
                    expected.push_back({usb::kBulkPipe, 246, pair});
                }
                if (k % 64 == 63) expected.push_back({usb::kCommandPipe, 245, {}});
            } else if (block && k + 1 < staged) {
                if ((k - blocks * 64) % 2 == 1) {
                    std::vector<uint8_t> pair = Fixture::values(16, k - 1);
                    pair.insert(pair.end(), v.begin(), v.end());
                    expected.push_back({usb::kBulkPipe, 246, pair});
                }
            } else if (c.perLine == 77) {
                for (int g = 0; g < 72; g += 8)
                    expected.push_back({usb::kCommandPipe, 242, {v.begin() + g, v.begin() + g + 8}});
                expected.push_back({usb::kCommandPipe, 243, {v[72], v[73], v[74], v[75], v[76], 0, 0, 0}});
            } else {
                expected.push_back({usb::kCommandPipe, 242, {v.begin(), v.begin() + 8}});
                expected.push_back({usb::kCommandPipe, 242, {v.begin() + 8, v.end()}});
            }
            if (!block && k % step == 0) expected.push_back({usb::kCommandPipe, 245, {}});
        }
        for (const uint8_t v : Fixture::values(3, c.lines - 1)) {
            expected.push_back({usb::kCommandPipe, 244, {v, 0, 0, 0, 0, 0, 0, 0}});
        }
        for (int i = 0; i < 4; ++i) expected.push_back({usb::kCommandPipe, 242, std::vector<uint8_t>(8, 0)});
        expected.push_back({usb::kCommandPipe, 245, {}});

        const std::vector<Frame> sent = frames();
        // Must stop the test on a mismatch, as the loop below indexes expected by the position in
        // sent.
        ASSERT_EQ(sent.size(), expected.size()) << "type " << c.type;
        for (std::size_t i = 0; i < sent.size(); ++i) {
            EXPECT_EQ(sent[i].endpoint, expected[i].endpoint) << "frame " << i;
            EXPECT_EQ(sent[i].code, expected[i].code) << "frame " << i;
            EXPECT_EQ(sent[i].payload, expected[i].payload) << "frame " << i;
        }
        EXPECT_EQ(progress.events.front(), kShow);
        EXPECT_EQ(progress.events.back(), "close");
        // Without this, front() would still show the first case's event in the later ones.
        progress.events.clear();
    }
}

}  // namespace
}  // namespace vantix::test
