// SPDX-License-Identifier: MIT
// Command channel: SendCommand and ReceiveData over the device link's pipes.
#include "lib/CommandSub.h"

#include "common/VantixLibIF.h"
#include "lib/ExportLock.h"
#include "lib/UsbSub.h"
#include "lib/wire/Frame.h"

namespace vantix {
namespace {

// Bytes the caller's array holds, from the index of its last element.
int64_t arrayBytes(int32_t dataHigh) {
    // dataHigh is the index of the last element, so -1 means an empty array and 0 bytes, while 7
    // gives (7 + 1) * 4 = 32. Widening to 64 bits before the addition keeps the largest index from
    // overflowing.
    return (static_cast<int64_t>(dataHigh) + 1) * 4;
}

// The choice rests on the payload's bytes without the command word. sendCommand and queueCommand
// share it, so a given payload takes the same pipe whether it is sent directly or queued.
int32_t selectorFor(std::span<const uint32_t> payload) {
    return wire::usesBulkPipe(static_cast<int32_t>(payload.size_bytes())) ? kBulkPipeSelector
                                                                          : kCommandPipeSelector;
}

// Send the bare command word on the command pipe, then read byteCount bytes into dest.
int32_t request(int32_t module, int32_t code, uint32_t* dest, uint32_t byteCount) {
    wire::FrameBuffer frame{};
    const size_t length = wire::encodeFrame(cmd::commandWord(module, code), {}, frame);
    if (const int32_t rc = WritePipe(kCommandPipeSelector, frame.data(), static_cast<uint32_t>(length));
        rc != VANTIX_OK) {
        return rc;
    }
    // Reached after a successful write, since a reply is not worth waiting for when the request
    // did not go out. The read's own result becomes the caller's result.
    return ReadPipe(dest, byteCount);
}

}  // namespace

int32_t sendCommand(int32_t module, int32_t code, std::span<const uint32_t> payload) {
    // Checked before encoding, because the frame buffer has a fixed size and must hold the command
    // word and the whole payload.
    if (payload.size_bytes() > static_cast<size_t>(cmd::kMaxPayloadBytes)) return VANTIX_ERR_ARGUMENT;
    wire::FrameBuffer frame{};
    const size_t length = wire::encodeFrame(cmd::commandWord(module, code), payload, frame);
    return WritePipe(selectorFor(payload), frame.data(), static_cast<uint32_t>(length));
}

int32_t queueCommand(PipeQueue& queue, int32_t module, int32_t code, std::span<const uint32_t> payload) {
    if (payload.size_bytes() > static_cast<size_t>(cmd::kMaxPayloadBytes)) return VANTIX_ERR_ARGUMENT;
    wire::FrameBuffer frame{};
    const size_t length = wire::encodeFrame(cmd::commandWord(module, code), payload, frame);
    queue.write(selectorFor(payload), frame.data(), static_cast<uint32_t>(length));
    // This means the payload was accepted, not that the transfer succeeded; a caller learns of
    // failures from the queue itself.
    return VANTIX_OK;
}

int32_t receiveData(int32_t module, int32_t code, std::span<uint32_t> reply) {
    return request(module, code, reply.data(), static_cast<uint32_t>(reply.size_bytes()));
}

}  // namespace vantix

extern "C" VANTIX_API int32_t SendCommand(int32_t module, int32_t code, int32_t byteCount,
                                          const uint32_t* data, int32_t dataHigh) {
    const vantix::ExportLock lock;
    // Refused before anything moves: a count the frame cannot carry, or more than the array holds.
    if (byteCount < 0 || byteCount > vantix::cmd::kMaxPayloadBytes || byteCount % 4 != 0 ||
        byteCount > vantix::arrayBytes(dataHigh) || (byteCount > 0 && data == nullptr)) {
        return VANTIX_ERR_ARGUMENT;
    }
    // The checks above leave a count that divides evenly by 4, so no byte is lost. A count of 0
    // gives an empty span, for which data may be null.
    return vantix::sendCommand(module, code,
                               std::span<const uint32_t>(data, static_cast<size_t>(byteCount / 4)));
}

extern "C" VANTIX_API int32_t ReceiveData(int32_t module, int32_t code, int32_t byteCount, uint32_t* data,
                                          int32_t dataHigh) {
    const vantix::ExportLock lock;
    // Unlike SendCommand, this sets no payload limit and does not ask for a multiple of 4, as the
    // count describes the reply and not the frame. With dataHigh 1, a byteCount of 8 passes and 9
    // is refused.
    if (byteCount < 0 || byteCount > vantix::arrayBytes(dataHigh) || (byteCount > 0 && data == nullptr)) {
        return VANTIX_ERR_ARGUMENT;
    }
    return vantix::request(module, code, data, static_cast<uint32_t>(byteCount));
}
