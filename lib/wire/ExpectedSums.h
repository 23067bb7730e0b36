// SPDX-License-Identifier: MIT
// The sum every shipped circuit file must have, by DeviceType group.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vantix::wire {

// DeviceType 1..5 form the older group, 6 and above the newer group.
inline constexpr int32_t kFirstNewerType = 6;

// The ExpectedSum of fileName (with ".ttf") in deviceType's group; nullopt when that group
// holds no entry for the name.
std::optional<uint32_t> expectedSum(int32_t deviceType, std::string_view fileName);

}  // namespace vantix::wire
