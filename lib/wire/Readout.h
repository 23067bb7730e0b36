// SPDX-License-Identifier: MIT
// Capture readout arithmetic: block count, read plan, bounds and the word-to-sample conversion.
// Pure functions: no USB, no progress display, no state.
#pragma once

#include <cstdint>
#include <span>

#include "common/VantixLibIF.h"

namespace vantix::wire {

// Word positions the readout's word store holds, and samples per channel of a capture slot.
inline constexpr int32_t kWordPositions = 131072;
inline constexpr int32_t kSlotSamples = VANTIX_SAMPLES_PER_CHANNEL;
inline constexpr int32_t kSlotStride = VANTIX_SAMPLES_PER_CHANNEL;  // bytes between channels of a slot
inline constexpr int32_t kSlotChannels = 32;
// Deep-memory captures produce this many samples beyond the data count.
inline constexpr int32_t kDeepExtraSamples = 128;
// Data counts from this value on get the window shift.
inline constexpr int32_t kShiftThreshold = 32000;
// Below this data count nothing is converted.
inline constexpr int32_t kMinConvertedCount = 8;

// How a memory word holds samples, from the module's TrimFlag and DeepMemoryFlag.
enum class Packing : uint8_t {
    Single,    // neither flag: one sample per word, bit c = channel c
    TrimPair,  // TrimFlag alone: G0 then G1
    DeepPair,  // DeepMemoryFlag alone: G1 then G0
    Quad,      // both flags: G2, G3, G0, G1
};

// Choose the packing from the two property flags.
Packing packingFor(bool trim, bool deep);
// Return the samples one memory word holds under packing.
int32_t samplesPerWord(Packing packing);
// Return the group order in time within a word (first samplesPerWord entries are used).
const uint8_t* groupOrder(Packing packing);

// Compute LastBlock (64-byte blocks minus one) by the block count table, before the wide division.
int64_t lastBlock(int32_t deviceType, int32_t module, bool trim, bool deep, int32_t dataCount);

// Return whether the readout uses 2048-byte replies.
bool wideForm(int32_t deviceType, uint32_t hardwareInfo);

// Return whether the mode text shows the progress window.
bool modeShowsProgress(const char* mode);
// Return 97 for the four 16-channel mode texts, else 96.
int32_t windowShiftFor(const char* mode);

// Return whether the coarse alignment flag (bit 6) is set.
bool coarseAligned(uint32_t statusWord);
// Return whether the fine alignment flag (bit 2, or bits 3..4 reading 0x10) is set.
bool fineAligned(uint32_t statusWord);
// Return the offset φ of the first produced sample in the time sequence of groups.
int32_t alignmentOffset(Packing packing, uint32_t statusWord);

// The blocks to read and where their words go.
struct ReadPlan {
    int32_t lastBlock = -1;  // blocks are 0..lastBlock
    int32_t command = 0;     // cmd::kReadCapture2048 or cmd::kReadCapture64
    int32_t replyWords = 0;  // 512 or 16
    int32_t stride = 0;      // word positions filled per block
    int32_t wordStep = 1;    // 1: every reply word is used; 2: only the even ones
};

// Everything the conversion needs, fixed before anything is sent.
struct Conversion {
    Packing packing = Packing::Single;
    int32_t channels = 0;   // N from the slot table
    int32_t dataCount = 0;  // D
    int32_t offset = 0;     // φ
    int32_t shift = 0;      // window shift, 0 below kShiftThreshold
};

// A readout as planned, or refused when any table entry is outside what the storage holds.
struct ReadoutSetup {
    bool ok = false;
    ReadPlan plan;
    Conversion conversion;
};

// Plan a readout from the slot's table entries; refuses entries that would leave the word
// store or the caller's slot, so a planned readout never reads or writes outside them.
ReadoutSetup planReadout(int32_t deviceType, uint32_t hardwareInfo, uint32_t statusWord, const char* mode,
                         int32_t module, int32_t channels, int32_t dataCount, bool trim, bool deep);

// Put the used words of block r's reply at their word positions.
void storeReply(const ReadPlan& plan, int32_t block, std::span<const uint32_t> reply, uint32_t* words);

// Write the readout's result into a capture slot (32 channels × kSlotSamples bytes): samples
// 0..D−1 of channels 0..N−1 (all 32 for Packing::Single) as 0xFF/0x00, from the word store.
void convertCapture(const Conversion& conversion, const uint32_t* words, uint8_t* slot);

}  // namespace vantix::wire
