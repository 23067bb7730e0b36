// SPDX-License-Identifier: MIT
// Command frame encoding.
#include "lib/wire/Frame.h"

#include <algorithm>

namespace vantix::wire {

// Writes the command word and then each payload word low byte first, so 0x00F2 becomes F2 00.
// Words that do not fit the buffer are dropped, and the returned length counts only bytes written.
size_t encodeFrame(uint16_t commandWord, std::span<const uint32_t> payload, FrameBuffer& out) {
    out[0] = static_cast<uint8_t>(commandWord & 0xFF);
    out[1] = static_cast<uint8_t>(commandWord >> 8);
    size_t at = cmd::kCommandWordBytes;
    for (uint32_t word : payload.first(std::min(payload.size(), (out.size() - at) / 4))) {
        for (int shift = 0; shift < 32; shift += 8) out[at++] = static_cast<uint8_t>(word >> shift);
    }
    return at;
}

}  // namespace vantix::wire
