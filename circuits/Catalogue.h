// SPDX-License-Identifier: MIT
// The catalogue of shipped circuits: what each .ttf file holds, from which everything is generated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "virtual/Circuit.h"

namespace vantix::circuits {

// The older group (DeviceType 1..5) sends 77 values a line, the newer group 16.
enum class Group : uint8_t { Older, Newer };

inline constexpr std::size_t kOlderValuesPerLine = 77;
inline constexpr std::size_t kNewerValuesPerLine = 16;

inline constexpr uint8_t kKindAnalyzer = 1;
inline constexpr uint8_t kKindGenerator = 2;

struct CircuitEntry {
    virt::Circuit circuit;  // name = file base name
    Group group = Group::Newer;
    std::size_t bodyBytes = 0;   // configuration body, before framing
    bool finalSeparator = true;  // whether the file's last field keeps its ','
};

// Every shipped circuit, in the order of the ExpectedSum lists.
const std::vector<CircuitEntry>& catalogue();

constexpr std::size_t valuesPerLine(Group group) {
    return group == Group::Older ? kOlderValuesPerLine : kNewerValuesPerLine;
}

// The bitstream seed of a circuit: a hash of its name, so a file never depends on table order.
uint32_t seedOf(const std::string& name);

}  // namespace vantix::circuits
