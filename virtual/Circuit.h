// SPDX-License-Identifier: MIT
// What a loaded circuit offers: its modules, as the virtual FPGA learns them from the bitstream.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vantix::virt {

// One functional module of a circuit; the codes are those its property word reports.
struct ModuleSpec {
    uint8_t number = 0;       // module number 0..15
    uint8_t kind = 0;         // 1 analyzer, 2 generator, other = neither
    uint8_t version = 0;      // 4-bit version code
    uint8_t revision = 0;     // 4-bit revision code
    uint8_t channelCode = 0;  // 3 -> 8 channels, 4 -> 16, 5 -> 32
    uint8_t depthCode = 0;    // power-of-two exponent of the memory depth
    bool trimFlag = false;
    bool deepMemoryFlag = false;

    friend bool operator==(const ModuleSpec&, const ModuleSpec&) = default;
};

struct Circuit {
    std::string name;  // file base name, e.g. "KV-340_200m8ch32k"
    std::vector<ModuleSpec> modules;

    friend bool operator==(const Circuit&, const Circuit&) = default;
};

}  // namespace vantix::virt
