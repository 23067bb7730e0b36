// SPDX-License-Identifier: MIT
#include "virtual/CaptureMemory.h"

#include "common/protocol/Models.h"
#include "common/protocol/Status.h"
#include "virtual/Properties.h"

namespace vantix::virt {
namespace {

// Turns samples into the memory words an analyzer would hold, and tells how many words one read
// consumes. packingFor derives the layout from the module's flags and the alignment bits, and
// packCapture then applies that layout to a sample function; readShape stands apart and depends
// only on command form, module and product.
bool coarseFlag(uint32_t bits) {
    return (bits & status::kCoarseAlignBit) != 0;
}
// Two encodings count as set: the single bit, or the masked field having its one expected value.
bool fineFlag(uint32_t bits) {
    return (bits & status::kFineAlignBit) != 0 || (bits & status::kFineAlignMask) == status::kFineAlignValue;
}

bool newerModel(uint16_t productId) {
    return models::newerModel(productId);
}

}  // namespace

Packing packingFor(const ModuleSpec& spec, uint32_t bits, int windowShift) {
    Packing p;
    p.channels = channelCount(spec);
    if (spec.trimFlag && spec.deepMemoryFlag) {
        p.samplesPerWord = 4;
        p.order = {2, 3, 0, 1};
        // Coarse counts two groups and fine one, so the phase is 0 to 3: with only the fine flag
        // set it is 2.
        p.phase = (coarseFlag(bits) ? 0 : 2) + (fineFlag(bits) ? 0 : 1);
    } else if (spec.deepMemoryFlag) {
        p.samplesPerWord = 2;
        p.order = {1, 0, 0, 0};
        p.phase = coarseFlag(bits) ? 0 : 1;
    } else if (spec.trimFlag) {
        p.samplesPerWord = 2;
        p.order = {0, 1, 0, 0};
        p.phase = fineFlag(bits) ? 0 : 1;
    }
    p.windowShift = spec.deepMemoryFlag ? windowShift : 0;
    return p;
}

std::vector<uint32_t> packCapture(const Packing& p, int64_t dataCount,
                                  const std::function<uint32_t(int64_t)>& sample) {
    const int64_t w = p.samplesPerWord;
    // Groups before the trigger sample. With phase 1 and no window shift, word 0 begins at sample
    // -1 and the trigger is its second group in time.
    const int64_t lead = p.phase + p.windowShift;
    // Enough groups for every produced sample, plus the memory's tail beyond the window.
    const int64_t groups = lead + dataCount + 130;
    std::vector<uint32_t> words(static_cast<std::size_t>((groups + w - 1) / w), 0);
    // Shifting a 32-bit value by 32 is undefined, so full width is handled separately.
    const uint32_t mask = p.channels >= 32 ? 0xFFFFFFFFu : (1u << p.channels) - 1;
    for (std::size_t pos = 0; pos < words.size(); ++pos) {
        uint32_t word = 0;
        for (int64_t q = 0; q < w; ++q) {
            const int shift = p.order[static_cast<std::size_t>(q)] * p.channels;
            if (shift >= 32) continue;  // groups that do not fit the word are lost, as on the wire
            word |= (sample(static_cast<int64_t>(pos) * w + q - lead) & mask) << shift;
        }
        words[pos] = word;
    }
    return words;
}

ReadShape readShape(bool wideForm, int module, uint16_t productId) {
    if (wideForm) return module >= 8 ? ReadShape{512, false} : ReadShape{256, true};
    if (newerModel(productId) && module >= 8) return ReadShape{16, false};
    return ReadShape{8, true};
}

}  // namespace vantix::virt
