// SPDX-License-Identifier: MIT
// Circuit download and module query, with the expected-sum table as a parameter for tests.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace vantix {

// The ExpectedSum of fileName (with ".ttf") in deviceType's group, or nullopt.
using SumLookup = std::function<std::optional<uint32_t>(int32_t deviceType, std::string_view fileName)>;

// DownLoad with the sums taken from `sums` instead of the shipped table.
int32_t downloadCircuit(int32_t deviceType, uint32_t hardwareInfo, const char* modeName, const char* folder,
                        const SumLookup& sums);

}  // namespace vantix
