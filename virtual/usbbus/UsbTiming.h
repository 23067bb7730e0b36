// SPDX-License-Identifier: MIT
// The bus's own time: a model of how a USB 2.0 high-speed host controller schedules bulk
// transfers. Time is virtual: the model only counts, nothing waits.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace vantix::usbbus {

using Nanos = std::chrono::nanoseconds;

// High-speed framing: 8,000 microframes a second, bulk packets of up to 512 bytes, and at most
// 13 of them in one microframe (USB 2.0, 5.8.4 and Table 5-10).
inline constexpr Nanos kMicroframe = std::chrono::microseconds(125);
inline constexpr std::size_t kBulkPacketBytes = 512;
inline constexpr int64_t kPacketsPerMicroframe = 13;

// When one transfer moves on the wire and when the host hears of it.
struct Scheduled {
    Nanos wireEnd{0};    // the end of its last packet
    Nanos completes{0};  // the microframe boundary after it, when the completion is delivered
};

// The packet slots of the bus in time order, 13 to a microframe, handed out in submission order;
// the host's clock, which moves to a completion when the host takes it.
class UsbTiming {
public:
    // turnaround: how long the device takes from a request's last packet until its reply can be fetched.
    explicit UsbTiming(Nanos turnaround) : turnaround_(turnaround) {}

    Nanos turnaround() const { return turnaround_; }
    // Place a transfer of `bytes` (at least one packet) submitted now, no earlier than notBefore
    // (an IN transfer: when its reply is ready).
    Scheduled schedule(std::size_t bytes, Nanos notBefore = Nanos{0});
    // A transfer the host has given up on or the bus has dropped: it completes now.
    Nanos completeNow() const;

    // Whether the host may take a completion due at `completes` now. A host that finds nothing
    // due sleeps until the first completion arrives, so the first take after that moves the
    // clock there; later completions wait for their own boundary.
    bool take(Nanos completes);
    // The host found nothing to take: the next take may wait for the next completion.
    void idle();

    // The host's clock: the latest completion it has taken.
    Nanos now() const;

private:
    Nanos slotStart(int64_t slot) const;
    int64_t firstSlotFrom(Nanos t) const;

    mutable std::mutex mutex_;
    Nanos turnaround_;
    Nanos now_{0};
    int64_t nextSlot_ = 0;  // the first slot no transfer holds yet
    bool hostWaiting_ = true;
};

}  // namespace vantix::usbbus
