// SPDX-License-Identifier: MIT
// The device link: the one open device and the transfers to its endpoints.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/VantixKit.h"
#include "lib/wire/Frame.h"

namespace vantix {

// Pipe selectors of WritePipe: 2 is the command pipe, any other value the bulk pipe.
inline constexpr int32_t kCommandPipeSelector = 2;
inline constexpr int32_t kBulkPipeSelector = 6;

// Send byteCount bytes of frame in one OUT transfer; returns 0, 20 (no device) or 24.
int32_t WritePipe(int32_t selector, const uint8_t* frame, uint32_t byteCount);

// Zero the first byteCount/4 words of dest, then read byteCount bytes into it; returns 0, 20 or 25
// (a reply shorter than byteCount is 25).
int32_t ReadPipe(uint32_t* dest, uint32_t byteCount);

// Whether a device is open.
bool deviceOpen();

// OUT transfers kept in flight on the open device, at most kDepth at once, through the kit's
// queued transfers, so that a long run of commands does not wait a bus round trip for each one.
// With a kit that has no queue (or no device open) each write is a WritePipe. Results are not
// reported one by one: the download, its one user, only needs to know that one failed, and reads
// the device's status for the rest.
class PipeQueue {
public:
    static constexpr std::size_t kDepth = 32;

    PipeQueue();
    // Waits for every transfer still in flight: none outlives the queue.
    ~PipeQueue();
    PipeQueue(const PipeQueue&) = delete;
    PipeQueue& operator=(const PipeQueue&) = delete;

    // Queue one frame, as WritePipe would send it; waits for the oldest transfer when kDepth are
    // in flight. The frame is copied.
    void write(int32_t selector, const uint8_t* frame, uint32_t byteCount);
    // Wait for the oldest transfer when kDepth are in flight, so that the next write starts at
    // once; its failure shows in failed() before that write is made.
    void makeRoom();
    // Wait until every transfer written so far has ended.
    void drain();
    // Whether a transfer has failed (or moved fewer bytes than its frame) since the last
    // clearFailure(), as far as transfers have ended: a queued one is seen when it is reaped.
    bool failed() const { return failed_; }
    void clearFailure() { failed_ = false; }

private:
    void reapOldest();

    const VantixKit* kit_ = nullptr;  // null: writes go straight through WritePipe
    void* driver_ = nullptr;          // the queue's own driver handle
    uint32_t device_ = 0;
    std::array<wire::FrameBuffer, kDepth> frames_{};
    std::array<uint32_t, kDepth> tickets_{};
    std::array<uint32_t, kDepth> sizes_{};
    std::size_t oldest_ = 0;
    std::size_t inFlight_ = 0;
    bool failed_ = false;
};

}  // namespace vantix
