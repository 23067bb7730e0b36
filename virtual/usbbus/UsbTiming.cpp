// SPDX-License-Identifier: MIT
#include "virtual/usbbus/UsbTiming.h"

#include <algorithm>

namespace vantix::usbbus {

// Counts bus time in packet slots, 13 to a microframe, and hands them to transfers in the order
// they are scheduled. The host's clock moves only when a completion is taken, and a mutex guards
// both. Slot 14, for example, starts at 125,000 + 9,615 ns.
Nanos UsbTiming::slotStart(int64_t slot) const {
    const int64_t frame = slot / kPacketsPerMicroframe;
    const int64_t index = slot % kPacketsPerMicroframe;
    return kMicroframe * frame + kMicroframe * index / kPacketsPerMicroframe;
}

int64_t UsbTiming::firstSlotFrom(Nanos t) const {
    const int64_t frame = t / kMicroframe;
    int64_t slot = frame * kPacketsPerMicroframe;
    while (slotStart(slot) < t) ++slot;
    return slot;
}

Scheduled UsbTiming::schedule(std::size_t bytes, Nanos notBefore) {
    const std::lock_guard lock(mutex_);
    // Rounded up, with at least one packet: 0 bytes take 1, 513 take 2.
    const auto packets =
        static_cast<int64_t>(std::max<std::size_t>(1, (bytes + kBulkPacketBytes - 1) / kBulkPacketBytes));
    const int64_t first = std::max({nextSlot_, firstSlotFrom(now_), firstSlotFrom(notBefore)});
    const int64_t last = first + packets - 1;
    nextSlot_ = last + 1;
    const int64_t frame = last / kPacketsPerMicroframe;
    // A single packet in slot 0 ends at 9,615 ns but completes at 125,000 ns.
    return Scheduled{slotStart(last + 1), kMicroframe * (frame + 1)};
}

Nanos UsbTiming::completeNow() const {
    const std::lock_guard lock(mutex_);
    return now_;
}

bool UsbTiming::take(Nanos completes) {
    const std::lock_guard lock(mutex_);
    if (completes <= now_) return true;
    // A host that was busy is first told that nothing is due; its next call may then move the
    // clock.
    if (!hostWaiting_) {
        hostWaiting_ = true;
        return false;
    }
    now_ = completes;
    hostWaiting_ = false;
    return true;
}

void UsbTiming::idle() {
    const std::lock_guard lock(mutex_);
    hostWaiting_ = true;
}

Nanos UsbTiming::now() const {
    const std::lock_guard lock(mutex_);
    return now_;
}

}  // namespace vantix::usbbus
