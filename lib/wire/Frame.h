// SPDX-License-Identifier: MIT
// Command frames: the 16-bit command word, little-endian, then the payload words.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "common/protocol/Commands.h"

namespace vantix::wire {

inline constexpr size_t kMaxFrameBytes = cmd::kCommandWordBytes + cmd::kMaxPayloadBytes;
using FrameBuffer = std::array<uint8_t, kMaxFrameBytes>;

// Write the command word and the payload words (at most 8) little-endian into out; returns the frame length.
size_t encodeFrame(uint16_t commandWord, std::span<const uint32_t> payload, FrameBuffer& out);

// Whether a payload of byteCount bytes travels on the bulk pipe rather than the command pipe.
constexpr bool usesBulkPipe(int32_t byteCount) {
    return byteCount >= cmd::kBulkPayloadBytes;
}

}  // namespace vantix::wire
