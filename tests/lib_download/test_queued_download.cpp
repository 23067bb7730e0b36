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

#include "DownloadFixture.h"
#include "Kit.h"
#include "UsbSub.h"
#include "wire/CircuitFile.h"
#include "wire/ExpectedSums.h"

namespace vantix::test {
namespace {

// What one download did: its result, every transfer and the progress display's events.
struct Outcome {
    int32_t result = -1;
    std::vector<Transfer> transfers;
    std::vector<std::string> progress;
};

class QueuedDownload : public DownloadTest {
protected:
    Outcome run(int32_t type, uint32_t board, const std::string& mode) {
        kit.transfers.clear();
        progress.events.clear();
        Outcome r;
        r.result = DownLoad(type, board, mode.c_str(), VANTIX_CIRCUIT_DIR);
        r.transfers = kit.transfers;
        r.progress = progress.events;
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

// A transfer that fails inside the queue is ignored as a failed SendCommand was: same result.
TEST_F(QueuedDownload, FailedTransferInTheQueueGivesTheSameResult) {
    for (const int failing : {1, 200, 3000}) {
        SCOPED_TRACE(failing);
        int outs = 0;
        kit.writer = [&](const Transfer&) { return ++outs != failing; };
        const auto [plain, queued] = both(8, 0x00010000, "200MHz 8ch 32Kbit", [&] { outs = 0; });
        EXPECT_EQ(plain.result, VANTIX_OK) << "the scripted status still reads configured";
        EXPECT_EQ(queued.result, plain.result);
        EXPECT_TRUE(queued.transfers == plain.transfers) << "the frames on the wire differ";
        EXPECT_EQ(queued.progress, plain.progress);
        expectNothingInFlight();
    }
}

// The device gone in the middle of the queue: every later transfer fails or is refused, the
// next checkpoint reads nSTATUS low as before, and no transfer is left in flight.
TEST_F(QueuedDownload, UnplugInTheMiddleEndsAsBeforeWithNothingInFlight) {
    int outs = 0;
    kit.writer = [&](const Transfer&) {
        if (++outs < 1000) return true;
        kit.refuseSubmits = true;
        return false;
    };
    kit.replier = [&](uint16_t, std::span<uint8_t> reply) {
        if (outs >= 1000) return -1;
        reply[0] = confStatus;
        return static_cast<int>(reply.size());
    };
    const auto [plain, queued] = both(8, 0x00010000, "200MHz 8ch 32Kbit", [&] {
        outs = 0;
        kit.refuseSubmits = false;
    });
    EXPECT_EQ(plain.result, VANTIX_ERR_NSTATUS);
    EXPECT_EQ(queued.result, plain.result);
    EXPECT_EQ(queued.progress, plain.progress);
    // Up to the unplug the same frames; after it, the queue's refused submissions never reach the wire.
    ASSERT_LE(queued.transfers.size(), plain.transfers.size());
    EXPECT_TRUE(
        std::equal(queued.transfers.begin(), queued.transfers.begin() + 999, plain.transfers.begin()));
    expectNothingInFlight();
}

}  // namespace
}  // namespace vantix::test
