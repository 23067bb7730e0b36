// SPDX-License-Identifier: MIT
// The command channel in C++ terms: the exports SendCommand and ReceiveData over spans.
#pragma once

#include <cstdint>
#include <span>

namespace vantix {

class PipeQueue;

// Send module*4096+code followed by the payload words (at most 8); returns 0, 20, 21 or 24.
int32_t sendCommand(int32_t module, int32_t code, std::span<const uint32_t> payload = {});

// The frame sendCommand would send, written to queue instead; 21 when the payload is refused, else 0
// (the transfer's own result is not reported).
int32_t queueCommand(PipeQueue& queue, int32_t module, int32_t code, std::span<const uint32_t> payload);

// Send the command word, then read reply.size()*4 bytes into reply; returns 0, 20, 21, 24 or 25.
int32_t receiveData(int32_t module, int32_t code, std::span<uint32_t> reply);

}  // namespace vantix
