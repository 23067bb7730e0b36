// SPDX-License-Identifier: MIT
// USB identity of the instrument, its endpoints and the transfer bounds.
#pragma once

#include <cstdint>

namespace vantix::usb {

inline constexpr uint16_t kVendorId = 0x0BCD;
inline constexpr uint16_t kAnyProduct = 0;
inline constexpr int32_t kFirstKnownType = 1;
inline constexpr int32_t kLastKnownType = 9;

// Command frames with a payload below 32 bytes, and every read request.
inline constexpr uint8_t kCommandPipe = 0x02;
// Command frames with a payload of 32 bytes or more.
inline constexpr uint8_t kBulkPipe = 0x06;
// Replies to the last request.
inline constexpr uint8_t kReplyPipe = 0x85;
inline constexpr uint8_t kEndpointDirIn = 0x80;

// Register with configuration index 0, interface 0, alternate setting 0.
inline constexpr int32_t kConfigIndex = 0;
inline constexpr int32_t kInterfaceNumber = 0;
inline constexpr int32_t kAltSetting = 0;

// Kits older than this cannot drive the instrument.
inline constexpr uint32_t kMinKitVersion = 432;

// A transfer that has not completed after this long counts as failed (24 or 25): a device
// that stops answering must not hang the caller's user-interface thread for ever.
inline constexpr uint32_t kTransferTimeoutMs = 3000;

}  // namespace vantix::usb
