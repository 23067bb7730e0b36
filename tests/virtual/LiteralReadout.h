// SPDX-License-Identifier: MIT
// An independent capture decoder for the tests, written step by step from the readout's
// description: block count, optional preparation, short or wide reads, unpacking into bit
// rows, sample ordering by packing flags and alignment bits, and the deep-memory window shift.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/virtual/KitHost.h"

namespace vantix::virt::test {

struct ReadoutInput {
    int module = 0;
    int channels = 8;       // N
    int64_t dataCount = 0;  // D
    bool trimFlag = false;
    bool deepMemoryFlag = false;
    int deviceType = 8;
    uint32_t hardwareInfo = 0;
    uint32_t statusWord = 0;
    std::string mode;
};

// Samples [channel][sample] for the channels the readout writes, samples 0..D-1.
std::vector<std::vector<uint8_t>> literalReadout(KitHost& host, const ReadoutInput& in);

}  // namespace vantix::virt::test
