// SPDX-License-Identifier: MIT
// How an analyzer lays a capture out in its memory words, and how reads walk through them.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "virtual/Circuit.h"

namespace vantix::virt {

// Bits of the final StatusWord that say where in the first memory word the capture starts.
inline constexpr uint32_t kAlignmentBits = 0x5C;  // bits 2, 3, 4 and 6

// The packing of one analyzer module for one capture.
struct Packing {
    int channels = 8;                      // N: bits per sample group
    int samplesPerWord = 1;                // W: 1, 2 or 4 groups per word
    std::array<int, 4> order{0, 1, 2, 3};  // group number of the q-th sample in time within a word
    int phase = 0;        // groups of word 0 that come before the produced samples (alignment)
    int windowShift = 0;  // produced samples that precede the trigger (deep memory only)
};

// The packing a module uses, given the capture's alignment bits and the circuit's window shift.
Packing packingFor(const ModuleSpec& spec, uint32_t alignmentBits, int windowShift);

// Memory words holding dataCount samples from the trigger on; sample(s) is the input word of
// sample s counted from the trigger (negative s: before it, what a deep memory holds anyway).
std::vector<uint32_t> packCapture(const Packing& packing, int64_t dataCount,
                                  const std::function<uint32_t(int64_t)>& sample);

// One memory read as the readout numbers it: how many memory words it consumes, and whether
// they sit in the even reply words only (the odd ones are not read).
struct ReadShape {
    int positions = 0;
    bool evenWordsOnly = false;
};
ReadShape readShape(bool wideForm, int module, uint16_t productId);

}  // namespace vantix::virt
