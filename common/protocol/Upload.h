// SPDX-License-Identifier: MIT
// How SendGenData packs a generator's samples into the words it uploads. An address-range
// generator's addresses count these words, so front ends that choose addresses need the same rule.
#pragma once

#include <cstdint>

#include "common/protocol/Status.h"

namespace vantix::upload {

inline constexpr int32_t kBlockFormThreshold = 32000;  // data counts from here on use a block form
inline constexpr int32_t kSingleSamplesPerWord = 1;
inline constexpr int32_t kBlockSamplesPerWord = 2;  // the narrow board's blocks
inline constexpr int32_t kWideSamplesPerWord = 4;   // the wide board's blocks

// Samples one uploaded word (one address) holds for a generator of this data count.
constexpr int32_t samplesPerWord(int32_t dataCount, uint32_t hardwareInfo) {
    if (dataCount < kBlockFormThreshold) return kSingleSamplesPerWord;
    return status::boardByte(hardwareInfo) == status::kWideBoard ? kWideSamplesPerWord : kBlockSamplesPerWord;
}

}  // namespace vantix::upload
