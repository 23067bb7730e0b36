// SPDX-License-Identifier: MIT
// One instrument as the kernel's usbfs would show it on the emulated bus: the ioctls libusb sends
// to a device node, answered by the virtual instrument's device model.
#pragma once

#include <umockdev.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "virtual/Instrument.h"
#include "virtual/Options.h"
#include "virtual/usbbus/GObjectRef.h"
#include "virtual/usbbus/UsbTiming.h"

namespace vantix::usbbus {

// The string descriptor index of the serial number, where a device has one.
inline constexpr uint8_t kSerialIndex = 3;

// What to plug in: the model's options and the faults of the USB layer itself.
struct DeviceSetup {
    virt::DeviceOptions model;
    bool claimFails = false;  // another program holds interface 0: claiming it answers EBUSY
    bool recordWire = true;   // keep every transfer for wire(); off for long runs
    std::string serial;       // the serial number string descriptor; empty: the device has none
};

// One finished transfer as the device saw it.
struct WireTransfer {
    uint8_t endpoint = 0;
    std::vector<uint8_t> bytes;  // OUT: the data sent; IN: the reply given
    bool ok = false;
};

class UsbfsDevice {
public:
    // fifoPath: the device node, which becomes a FIFO that is writable only while a URB is reapable.
    // timing: the bus's timing model, or nullptr for transfers that complete at once.
    UsbfsDevice(const DeviceSetup& setup, const std::string& fifoPath, UsbTiming* timing = nullptr);
    ~UsbfsDevice();
    UsbfsDevice(const UsbfsDevice&) = delete;
    UsbfsDevice& operator=(const UsbfsDevice&) = delete;

    // The handler to attach to the device node.
    UMockdevIoctlBase* handler() const { return handler_.get(); }

    // Run f on the device model while no ioctl can reach it.
    template <class F>
    auto withModel(F&& f) {
        std::lock_guard lock(mutex_);
        return f(model_);
    }
    // Every transfer the device has finished, oldest first.
    std::vector<WireTransfer> wire() const;
    void clearWire();
    // Fail pending and later transfers as a device pulled off the bus does.
    void disconnect();
    bool connected() const;
    // IN transfers the device is holding unanswered (NAKing) right now.
    std::size_t unanswered() const;
    // URBs submitted and not yet reaped by the host: unanswered or finished.
    std::size_t unreaped() const;
    // Called once, on umockdev's worker thread, when the model leaves the bus by itself.
    void onVanished(std::function<void()> callback) { vanished_ = std::move(callback); }

private:
    struct Urb {
        ObjectRef<UMockdevIoctlData> urb;     // the client's usbdevfs_urb
        ObjectRef<UMockdevIoctlData> buffer;  // its data; empty for a zero-length transfer
        int status = 0;
        int actualLength = 0;
        Nanos completes{0};  // on the timing model's clock
    };

    static gboolean onIoctl(UMockdevIoctlBase* base, UMockdevIoctlClient* client, gpointer self);
    // Answer one ioctl: the result and errno the client's ioctl() returns.
    std::pair<long, int> handle(UMockdevIoctlClient* client);
    std::pair<long, int> submit(UMockdevIoctlData* arg);
    // A control transfer on endpoint 0: the string descriptors (the serial number) are answered,
    // anything else stalls.
    std::pair<long, int> control(Urb urb, int length);
    std::pair<long, int> reap(UMockdevIoctlData* arg);
    std::pair<long, int> discard(UMockdevIoctlData* arg);
    void complete(Urb urb, int status, int actualLength, Nanos completes);
    // When a transfer of `bytes` submitted now completes (0 without a timing model); a reply
    // waits for the device's turnaround after its request.
    Nanos scheduleOut(std::size_t bytes);
    Nanos scheduleIn(std::size_t bytes);
    Nanos completeNow() const;
    void markGone();
    // Make the node writable (libusb's poll wakes) exactly while something can be reaped.
    void updateReadiness();

    ObjectRef<UMockdevIoctlBase> handler_;
    DeviceSetup setup_;
    UsbTiming* timing_;
    Nanos replyReady_{0};
    virt::Instrument model_;
    int fifo_ = -1;

    mutable std::mutex mutex_;  // everything below, and the model
    bool gone_ = false;
    std::deque<Urb> waiting_;   // IN URBs the device NAKs until they are discarded
    std::deque<Urb> reapable_;  // finished URBs, oldest first
    std::vector<WireTransfer> wire_;
    std::function<void()> vanished_;
};

}  // namespace vantix::usbbus
