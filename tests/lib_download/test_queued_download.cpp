// SPDX-License-Identifier: MIT
// DownLoad through a kit that queues transfers: the same frames, checkpoints, progress and
// results as through one that does not, with never more than the queue's depth in flight and
// nothing left in flight when DownLoad returns.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/protocol/UsbLink.h"
#include "lib/Kit.h"
#include "lib/UsbSub.h"
#include "lib/wire/CircuitFile.h"
#include "lib/wire/ExpectedSums.h"
#include "tests/lib_download/DownloadFixture.h"

namespace vantix::test {
namespace {

// What one download did: its result, every transfer and the progress display's events.
struct Outcome {
    int32_t result = -1;
    std::vector<Transfer> transfers;
    std::vector<std::string> progress;
    uint64_t elapsedMs = 0;  // the kit's virtual time
};

class QueuedDownload : public DownloadTest {
protected:
    Outcome run(int32_t type, uint32_t board, const std::string& mode) {
        kit.transfers.clear();
        progress.events.clear();
        kit.elapsedMs = 0;
        Outcome r;
        r.result = DownLoad(type, board, mode.c_str(), VANTIX_CIRCUIT_DIR);
        r.transfers = kit.transfers;
        r.progress = progress.events;
        r.elapsedMs = kit.elapsedMs;
        return r;
    }
    // The same download through the kit without and then with its queue (the device opened
    // afresh each time, as the link keeps the kit it was opened through); both runs, in order.
    std::pair<Outcome, Outcome> both(
        int32_t type, uint32_t board, const std::string& mode, const std::function<void()>& reset = [] {}) {
        std::pair<Outcome, Outcome> runs;
        for (const bool queue : {false, true}) {
            USB_Close();
            if (queue)
                kit.offerQueue();
            else
                setKitForTesting(ScriptedKit::table());
            open();
            reset();
            (queue ? runs.second : runs.first) = run(type, board, mode);
        }
        return runs;
    }
    void expectNothingInFlight() {
        EXPECT_EQ(kit.inFlight(), 0);
        EXPECT_EQ(kit.misuse, 0);
        EXPECT_EQ(kit.openDriverHandles(), 1) << "only the device's own handle stays open";
    }
};

TEST_F(QueuedDownload, EveryShippedCircuitGoesOutAsWithoutTheQueue) {
    const std::vector<std::string> modeNames{
        "200MHz 8ch 32Kbit",    "200MHz 8ch 256Kbit",    "100MHz 16ch 32Kbit", "100MHz 16ch 256Kbit",
        "外部ｸﾛｯｸ 16ch 32Kbit", "外部ｸﾛｯｸ 16ch 256Kbit", "100MHz 16ch 1Kbit",  "100MHz 8ch 2Kbit",
        "66.6MHz 16ch 1Kbit",   "66.6MHz 8ch 2Kbit",     "50MHz 16ch 1Kbit",   "50MHz 8ch 2Kbit",
        "信号発生 8ch 32Kbit",  "折返しテスト"};
    int downloads = 0;
    for (const std::string& mode : modeNames) {
        for (int32_t type = 1; type <= 9; ++type) {
            const auto base = wire::circuitBaseName(mode, type);
            if (!base || base->empty() || !wire::expectedSum(type, std::string(*base) + ".ttf")) continue;
            for (const uint32_t board : {0x00010000u, 0x00020000u}) {
                if (type < 6 && board == 0x00020000u) continue;  // one path whatever the board
                SCOPED_TRACE(mode + " on type " + std::to_string(type) + " board " + std::to_string(board));
                kit.maxInFlight = 0;
                const auto [plain, queued] = both(type, board, mode);
                ASSERT_EQ(plain.result, VANTIX_OK);
                EXPECT_EQ(queued.result, plain.result);
                EXPECT_TRUE(queued.transfers == plain.transfers) << "the frames on the wire differ";
                EXPECT_EQ(queued.progress, plain.progress);
                EXPECT_EQ(kit.maxInFlight, static_cast<int>(PipeQueue::kDepth));
                expectNothingInFlight();
                ++downloads;
            }
        }
    }
    EXPECT_EQ(downloads, 58);  // the 36 (mode, model) pairs, the 22 of the newer models on both boards
}

// The frames a download sends, status requests left out, for comparing two downloads that read
// the status at different times.
std::vector<Transfer> dataFrames(const std::vector<Transfer>& transfers) {
    std::vector<Transfer> out;
    for (const Transfer& t : transfers) {
        const bool sent = (t.endpoint & 0x80) == 0;
        if (sent && !(t.data.size() >= 2 && ((t.data[0] | t.data[1] << 8) & 0x0FFF) == 245)) out.push_back(t);
    }
    return out;
}

// A transfer that fails once while the device still answers: the status is read at once, finds
// nSTATUS high, and the stream goes on with every other frame, through either kit.
TEST_F(QueuedDownload, FailedTransferIsFollowedByOneStatusReadAndTheStreamGoesOn) {
    const Outcome clean = both(8, 0x00010000, "200MHz 8ch 32Kbit").first;
    ASSERT_EQ(clean.result, VANTIX_OK);
    for (const int failing : {1, 200, 3000}) {
        SCOPED_TRACE(failing);
        int outs = 0;
        kit.writer = [&](const Transfer&) { return ++outs != failing; };
        const auto [plain, queued] = both(8, 0x00010000, "200MHz 8ch 32Kbit", [&] { outs = 0; });
        for (const Outcome& r : {plain, queued}) {
            EXPECT_EQ(r.result, VANTIX_OK) << "the scripted status still reads configured";
            EXPECT_TRUE(dataFrames(r.transfers) == dataFrames(clean.transfers));
            // One more request and reply, unless the queue only saw the failure at a checkpoint.
            EXPECT_LE(r.transfers.size() - clean.transfers.size(), 2u);
            EXPECT_EQ(r.progress, clean.progress);
        }
        expectNothingInFlight();
    }
}

// A device that stops answering part-way: every transfer from then on times out (silent) or fails
// at once (pulled off the bus, where the queue's submissions are refused). The download reads the
// status straight after the first failure, gets none, sends nothing more and ends with nSTATUS low
// as the next checkpoint would have, within two time-outs of virtual time (one data frame, or the
// queue's frames that time out side by side, and the status request); the frames before are as in
// a download without the fault. Without this a 256 Kbit circuit on the 8-byte path waited 3 s for
// each of some 680 frames.
TEST_F(QueuedDownload, SilentDeviceEndsTheDownloadWithinTwoTimeOuts) {
    struct Path {
        int32_t type;
        uint32_t board;
        const char* mode;
    };
    for (const Path path :
         {Path{8, 0x00010000, "200MHz 8ch 256Kbit"}, Path{8, 0x00020000, "200MHz 8ch 256Kbit"},
          Path{4, 0x00010000, "100MHz 16ch 1Kbit"}}) {
        for (const bool refused : {false, true}) {
            for (const int silentFrom : {2, 300, 1000}) {
                SCOPED_TRACE(std::string(path.mode) + " type " + std::to_string(path.type) + " board " +
                             std::to_string(path.board) + (refused ? " pulled" : " silent") + " from OUT " +
                             std::to_string(silentFrom));
                int outs = 0;
                kit.writer = [&](const Transfer&) {
                    if (++outs < silentFrom) return true;
                    kit.refuseSubmits = refused;
                    return false;
                };
                kit.replier = [&](uint16_t, std::span<uint8_t> reply) {
                    if (outs >= silentFrom) return -1;
                    reply[0] = confStatus;
                    return static_cast<int>(reply.size());
                };
                const auto [plain, queued] = both(path.type, path.board, path.mode, [&] {
                    outs = 0;
                    kit.refuseSubmits = false;
                });
                for (const Outcome& r : {plain, queued}) {
                    EXPECT_EQ(r.result, VANTIX_ERR_NSTATUS);
                    EXPECT_EQ(r.progress.back(), "close");
                    EXPECT_LE(r.elapsedMs, 2 * usb::kTransferTimeoutMs);
                }
                EXPECT_EQ(queued.progress, plain.progress);
                ASSERT_GE(queued.transfers.size(), static_cast<std::size_t>(silentFrom - 1));
                EXPECT_TRUE(std::equal(queued.transfers.begin(), queued.transfers.begin() + silentFrom - 1,
                                       plain.transfers.begin()));
                expectNothingInFlight();
            }
        }
    }
}

}  // namespace
}  // namespace vantix::test
