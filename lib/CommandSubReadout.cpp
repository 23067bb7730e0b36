// SPDX-License-Identifier: MIT
// Capture readout: read an analyzer's capture memory block by block, then decode it into a slot.
#include <array>
#include <span>
#include <string_view>

#include "common/VantixLibIF.h"
#include "common/protocol/Commands.h"
#include "lib/ExportLock.h"
#include "lib/Splash.h"
#include "lib/wire/Readout.h"

namespace vantix {
namespace {

constexpr std::string_view kReadoutCaption = "測定データ読込";
constexpr std::string_view kReadoutMessage = "測定データを読み込んでいます。";
// The display opens at this position, and readBlocks adds it to its percentages so that the bar
// does not jump back at the first update.
constexpr int kFirstPosition = 5;

// The raw reply words of the current readout, by word position; later readouts overwrite
// them only as far as they reach.
uint32_t gWords[wire::kWordPositions];

// Closes the progress display on every return once it has been shown.
class ShownProgress {
public:
    // A null progress_ stands for a readout without a display; splash() is then not called at all,
    // and the destructor has nothing to close.
    explicit ShownProgress(bool show) : progress_(show ? &splash() : nullptr) {
        if (progress_ == nullptr) return;
        progress_->show(kReadoutCaption, kReadoutMessage);
        progress_->setProgress(kFirstPosition);
    }
    ~ShownProgress() {
        if (progress_ != nullptr) progress_->close();
    }
    // A copy would close the same display a second time.
    ShownProgress(const ShownProgress&) = delete;
    ShownProgress& operator=(const ShownProgress&) = delete;
    Progress* get() const { return progress_; }

private:
    Progress* progress_;
};

// Read blocks 0..lastBlock into the word store; returns the first failing result.
int32_t readBlocks(int32_t module, const wire::ReadPlan& plan, Progress* progress) {
    // replyWords must not exceed this buffer. ReceiveData is told replyWords - 1 as the last
    // index, so its own check compares the plan with itself and not with the array's real size.
    std::array<uint32_t, cmd::kCapture2048ReplyBytes / 4> reply{};
    const int32_t bytes = plan.replyWords * 4;
    // The bar moves about ten times per readout. With lastBlock 255 the step is 25, so the first
    // update comes at r = 26 and shows 26 * 100 / 255 + 5 = 15. Below 10 the step is 0 and each
    // block after the first updates it. With lastBlock 0 the condition r > threshold stays false,
    // which also avoids dividing by zero.
    const int32_t step = plan.lastBlock / 10;
    int32_t threshold = step;
    for (int32_t r = 0; r <= plan.lastBlock; ++r) {
        if (const int32_t rc = ReceiveData(module, plan.command, bytes, reply.data(), plan.replyWords - 1);
            rc != VANTIX_OK) {
            return rc;
        }
        if (progress != nullptr && r > threshold) {
            progress->setProgress(r * 100 / plan.lastBlock + kFirstPosition);
            threshold += step;
        }
        // Stored after the read has succeeded; r tells storeReply which block these words belong
        // to.
        wire::storeReply(
            plan, r, std::span<const uint32_t>(reply.data(), static_cast<size_t>(plan.replyWords)), gWords);
    }
    return VANTIX_OK;
}

}  // namespace
}  // namespace vantix

extern "C" VANTIX_API int32_t ReadLogiData(int32_t slot, int32_t deviceType, uint32_t hardwareInfo,
                                           uint32_t statusWord, const char* mode,
                                           const ModuleProperties* props, const int32_t* moduleTable,
                                           uint8_t* samples) {
    using namespace vantix;
    const ExportLock lock;
    if (slot < 0 || slot >= VANTIX_ANALYZER_SLOTS || mode == nullptr || props == nullptr ||
        moduleTable == nullptr || samples == nullptr) {
        return VANTIX_ERR_READOUT_TABLE;
    }
    // The table is three rows of VANTIX_SLOTS entries: module numbers, then channel counts, then
    // data counts, the layout CheckProperty fills in.
    const int32_t module = moduleTable[slot];
    const int32_t channels = moduleTable[VANTIX_SLOTS + slot];
    const int32_t dataCount = moduleTable[2 * VANTIX_SLOTS + slot];
    // The flag arrays are indexed by module number, so the range is checked first. An invalid
    // number reads as both flags off and is still passed to planReadout.
    const bool validModule = module >= 0 && module < VANTIX_MODULE_NUMBERS;
    const bool trim = validModule && props->TrimFlag[module] != 0;
    const bool deep = validModule && props->DeepMemoryFlag[module] != 0;
    const wire::ReadoutSetup setup = wire::planReadout(deviceType, hardwareInfo, statusWord, mode, module,
                                                       channels, dataCount, trim, deep);
    if (!setup.ok) return VANTIX_ERR_READOUT_TABLE;

    // Deep-memory modules get this command before the first block is read. It has no payload,
    // hence the null pointer with last index -1.
    if (deep) {
        if (const int32_t rc = SendCommand(module, cmd::kReadoutPrepare, 0, nullptr, -1); rc != VANTIX_OK) {
            return rc;
        }
    }
    {
        // The inner scope ends the display before the conversion starts, and also when a read
        // fails.
        const ShownProgress progress(wire::modeShowsProgress(mode));
        if (const int32_t rc = readBlocks(module, setup.plan, progress.get()); rc != VANTIX_OK) return rc;
    }
    // Runs once all blocks are in gWords, so a failed read leaves the caller's samples as they
    // were. Slots lie VANTIX_CAPTURE_SLOT_BYTES apart in samples.
    wire::convertCapture(setup.conversion, gWords,
                         samples + static_cast<size_t>(slot) * VANTIX_CAPTURE_SLOT_BYTES);
    return VANTIX_OK;
}
