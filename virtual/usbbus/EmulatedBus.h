// SPDX-License-Identifier: MIT
// An emulated USB bus: umockdev's testbed shows virtual instruments in a redirected /sys and
// /dev, so that libusb in a process running with umockdev's preload library finds, opens and
// drives them through usbfs ioctls as on real hardware.
#pragma once

#include <umockdev.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "virtual/usbbus/GObjectRef.h"
#include "virtual/usbbus/UsbTiming.h"
#include "virtual/usbbus/UsbfsDevice.h"

namespace vantix::usbbus {

class EmulatedBus {
public:
    // An empty bus; the testbed redirects /sys and /dev of this process and of its children.
    // One bus at a time: the redirection is process-wide (a second one throws). With a timing
    // model, transfers take the time a high-speed bus would give them (see UsbTiming).
    EmulatedBus();
    explicit EmulatedBus(std::unique_ptr<UsbTiming> timing);
    // Unplugs everything; nothing may still use the bus's devices.
    ~EmulatedBus();
    EmulatedBus(const EmulatedBus&) = delete;
    EmulatedBus& operator=(const EmulatedBus&) = delete;

    // Plug in one instrument at the next address of bus 1; it stays valid as long as the bus.
    // Plug devices in before libusb starts: an initialised libusb does not see them arrive.
    UsbfsDevice& plug(const DeviceSetup& setup);
    // Pull a device off the bus: its transfers fail, and it is gone from /sys and /dev.
    void unplug(UsbfsDevice& device);

    // The devices in the order they were plugged in.
    UsbfsDevice& device(std::size_t index) { return *devices_.at(index)->device; }
    std::size_t size() const { return devices_.size(); }
    // The root of the redirected /sys and /dev.
    std::string rootDir() const;
    // The host's time on the timing model since the bus was made (0 without a model).
    Nanos modeledTime() const { return timing_ ? timing_->now() : Nanos{0}; }
    bool timed() const { return timing_ != nullptr; }

private:
    struct Entry {
        std::unique_ptr<UsbfsDevice> device;
        std::string sysPath;
        std::string node;
        bool present = true;
    };
    void remove(Entry& entry);

    std::unique_ptr<UsbTiming> timing_;  // shared by every device: one bus, one schedule
    ObjectRef<UMockdevTestbed> testbed_;
    std::mutex mutex_;  // the testbed, which devices vanishing on umockdev's thread also change
    std::vector<std::unique_ptr<Entry>> devices_;
};

// The descriptors sysfs shows for a device: the device descriptor, then the whole configuration;
// with a serial number, the device descriptor names string kSerialIndex as its serial.
std::vector<uint8_t> descriptorsFor(uint16_t productId, bool hasSerial = false);

}  // namespace vantix::usbbus
