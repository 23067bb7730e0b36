// SPDX-License-Identifier: MIT
// Generator pattern upload: pack a slot's samples into pattern words and send them.
#include <algorithm>
#include <array>

#include "common/VantixLibIF.h"
#include "common/protocol/Commands.h"
#include "common/protocol/Status.h"
#include "common/protocol/Upload.h"
#include "lib/ExportLock.h"
#include "lib/Splash.h"
#include "lib/wire/Pattern.h"

namespace vantix {
namespace {

constexpr std::string_view kUploadCaption = "信号発生データ送信";
constexpr std::string_view kUploadMessage = "信号発生データを送信しています。";

using upload::kBlockFormThreshold;
using upload::kBlockSamplesPerWord;
using upload::kWideSamplesPerWord;
constexpr int32_t kWideBlockSamples = 1024;
constexpr int32_t kWordsPerWideCommand = cmd::kMaxPayloadBytes / 4;
constexpr int32_t kBlockSamples = 256;
// Must not exceed the 256 entries of Words, because each batch is packed into one such buffer.
constexpr int32_t kSingleBatch = 256;  // single-word form: words packed ahead of sending

using Words = std::array<uint32_t, kWideBlockSamples / kWideSamplesPerWord>;

// Send one pattern word as (word, 0) with command 162.
int32_t sendWord(int32_t module, uint32_t word) {
    const uint32_t payload[2] = {word, 0};
    return SendCommand(module, cmd::kWritePatternWord, sizeof payload, payload, 1);
}

// One sample per word and one command per word. Packing runs in batches: a dataCount of 600 is
// packed as 256, 256 and 88 words. The first failed command ends the upload, with the earlier
// words already sent.
int32_t sendSingleWords(int32_t module, const uint8_t* slot, int32_t channels, int32_t dataCount) {
    Words words{};
    for (int32_t s0 = 0; s0 < dataCount; s0 += kSingleBatch) {
        const int32_t n = std::min(kSingleBatch, dataCount - s0);
        wire::packPatternWords(slot, channels, s0, 1, n, words.data());
        for (int32_t i = 0; i < n; ++i) {
            if (const int32_t rc = sendWord(module, words[static_cast<size_t>(i)]); rc != VANTIX_OK)
                return rc;
        }
    }
    return VANTIX_OK;
}

// Four samples share a word, and eight words share a command. Whole blocks are sent: a dataCount
// of 32768 gives 32 blocks, and samples beyond the last full 1024 are left out.
int32_t sendWideBlocks(int32_t module, const uint8_t* slot, int32_t channels, int32_t dataCount) {
    Words words{};
    const int32_t blocks = dataCount / kWideBlockSamples;
    for (int32_t b = 0; b < blocks; ++b) {
        wire::packPatternWords(slot, channels, b * kWideBlockSamples, kWideSamplesPerWord,
                               static_cast<int32_t>(words.size()), words.data());
        // k advances by whole payloads, so words.data() + k has a full command's worth of words
        // behind it.
        for (size_t k = 0; k < words.size(); k += kWordsPerWideCommand) {
            if (const int32_t rc = SendCommand(module, cmd::kWritePatternBlock, cmd::kMaxPayloadBytes,
                                               words.data() + k, kWordsPerWideCommand - 1);
                rc != VANTIX_OK) {
                return rc;
            }
        }
    }
    return VANTIX_OK;
}

int32_t sendBlocks(int32_t module, const uint8_t* slot, int32_t channels, int32_t dataCount,
                   Progress& progress) {
    Words words{};
    // 256 / 2 = 128 words, which fills half of the shared buffer.
    constexpr int32_t kWordsPerBlock = kBlockSamples / kBlockSamplesPerWord;
    const int32_t blocks = dataCount / kBlockSamples;
    // A dataCount of 32768 gives 128 blocks and a step of 12, so the bar first moves at b = 13, to
    // 13 * 100 / 128 = 10. SendGenData comes here with at least 32000 samples, so blocks is at
    // least 125 and the step is not 0.
    const int32_t step = blocks / 10;
    int32_t threshold = step;
    for (int32_t b = 0; b < blocks; ++b) {
        if (b > threshold) {
            progress.setProgress(b * 100 / blocks);
            threshold += step;
        }
        // The start sample is the block number times 256, counted in samples and not in words.
        wire::packPatternWords(slot, channels, b * kBlockSamples, kBlockSamplesPerWord, kWordsPerBlock,
                               words.data());
        for (int32_t j = 0; j < kWordsPerBlock; ++j) {
            if (const int32_t rc = sendWord(module, words[static_cast<size_t>(j)]); rc != VANTIX_OK)
                return rc;
        }
    }
    return VANTIX_OK;
}

}  // namespace
}  // namespace vantix

extern "C" VANTIX_API int32_t SendGenData(int32_t slot, uint32_t hardwareInfo, const int32_t* moduleTable,
                                          const uint8_t* samples) {
    using namespace vantix;
    const ExportLock lock;
    if (slot < 0 || slot >= VANTIX_SLOTS || moduleTable == nullptr || samples == nullptr) {
        return VANTIX_ERR_UPLOAD_SLOT;
    }
    const int32_t module = moduleTable[slot];
    const int32_t channels = moduleTable[VANTIX_SLOTS + slot];
    const int32_t dataCount = moduleTable[2 * VANTIX_SLOTS + slot];
    // The pattern must never read outside the caller's slot.
    if (channels < 0 || channels > VANTIX_CHANNELS || dataCount > VANTIX_SAMPLES_PER_CHANNEL) {
        // Refused before any command goes out. A zero or negative dataCount passes this check and
        // is handled after the start address has been set.
        return VANTIX_ERR_UPLOAD_SLOT;
    }
    const uint8_t* slotSamples = samples + static_cast<size_t>(slot) * VANTIX_CAPTURE_SLOT_BYTES;

    // The address is set ahead of the pattern in every form, so that the words which follow start
    // from 0. It is sent even when there are no samples to upload.
    const uint32_t startAddress[2] = {0, 0};
    if (const int32_t rc = SendCommand(module, cmd::kSetStartAddress, sizeof startAddress, startAddress, 1);
        rc != VANTIX_OK) {
        return rc;
    }
    if (dataCount <= 0) return VANTIX_OK;
    // 31999 samples still go out word by word; 32000 is the first count to take a block form.
    if (dataCount < kBlockFormThreshold) return sendSingleWords(module, slotSamples, channels, dataCount);

    // Both block forms need this command first, while the single-word form goes without it. A
    // failure here ends the upload before any pattern data is sent.
    if (const int32_t rc = SendCommand(module, cmd::kBeforeUploadOrStart, 0, nullptr, -1); rc != VANTIX_OK) {
        return rc;
    }
    // The board type from hardwareInfo picks the block form. Wide boards take packed commands and
    // return without a progress display; the other boards get one command per word, with the
    // display.
    if (status::boardByte(hardwareInfo) == status::kWideBoard) {
        return sendWideBlocks(module, slotSamples, channels, dataCount);
    }
    Progress& progress = splash();
    progress.show(kUploadCaption, kUploadMessage);
    progress.setProgress(0);
    const int32_t rc = sendBlocks(module, slotSamples, channels, dataCount, progress);
    // The loop's last update stays below 100, so the full bar is set here, and not after a
    // failure. The display is closed either way, and rc is returned unchanged.
    if (rc == VANTIX_OK) progress.setProgress(100);
    progress.close();
    return rc;
}
