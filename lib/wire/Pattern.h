// SPDX-License-Identifier: MIT
// Generator pattern words: K consecutive samples of N channels packed into 32 bits.
// Pure functions over one CaptureBuffer slot (32 channels × 262,144 bytes, non-zero = 1).
#pragma once

#include <cstdint>

#include "common/VantixLibIF.h"

namespace vantix::wire {

inline constexpr int32_t kPatternSlotSamples = VANTIX_SAMPLES_PER_CHANNEL;
inline constexpr int32_t kPatternSlotChannels = 32;

// Return the low 32 bits of the sum of bit(c, s0+k) << (N·k + c), k < samplesPerWord, c < N.
uint32_t patternWord(const uint8_t* slot, int32_t channels, int32_t s0, int32_t samplesPerWord);

// Fill words[0..count−1] with the pattern words of samples s0, s0+K, s0+2K, …; the caller keeps
// s0 + count·K within the slot and channels within 0..32.
void packPatternWords(const uint8_t* slot, int32_t channels, int32_t s0, int32_t samplesPerWord,
                      int32_t count, uint32_t* words);

}  // namespace vantix::wire
