// SPDX-License-Identifier: MIT
#include "virtual/usbbus/EmulatedBus.h"

#include <atomic>
#include <cstdio>
#include <stdexcept>

#include "common/protocol/UsbLink.h"

namespace vantix::usbbus {
namespace {

// Builds a fake USB bus on a umockdev testbed: each plugged device gets a sysfs entry with its
// descriptors, a device node and an ioctl handler that answers for it. Plugging appends an entry,
// and unplugging only marks it absent, so references and indexes hold until the bus is destroyed.
// A device can also vanish during an ioctl, in which case its callback removes the entry under the
// bus mutex. Destruction has to stop the testbed before the devices it calls into are freed.
constexpr int kBusNumber = 1;
constexpr int kFirstAddress = 2;  // address 1 is the root hub
constexpr int kUsbDeviceMajor = 189;
constexpr uint16_t kBulkPacketSize = 512;
constexpr uint8_t kConfigurationValue = 1;

// Set while a bus is alive in this process.
std::atomic<bool> busExists = false;

// USB descriptors are little-endian: 0x0200 becomes 00 02.
void appendWord(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value & 0xFF));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

// Seven bytes: length, descriptor type 5, address, attributes, the two-byte packet size and the
// interval.
void appendEndpoint(std::vector<uint8_t>& out, uint8_t address) {
    out.insert(out.end(), {7, 0x05, address, 0x02 /* bulk */});
    appendWord(out, kBulkPacketSize);
    out.push_back(0);
}

std::string threeDigits(int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%03d", value);
    return text;
}

}  // namespace

std::vector<uint8_t> descriptorsFor(uint16_t productId, bool hasSerial) {
    std::vector<uint8_t> out = {18, 0x01};
    appendWord(out, 0x0200);                  // bcdUSB
    out.insert(out.end(), {0xFF, 0, 0, 64});  // vendor class, EP0 packet size
    appendWord(out, usb::kVendorId);
    appendWord(out, productId);
    appendWord(out, 0x0100);  // bcdDevice
    // No manufacturer or product string; the serial's when there is one; one configuration.
    out.insert(out.end(), {0, 0, static_cast<uint8_t>(hasSerial ? kSerialIndex : 0), 1});

    constexpr uint16_t kTotal = 9 + 9 + 3 * 7;
    out.insert(out.end(), {9, 0x02});
    appendWord(out, kTotal);
    out.insert(out.end(), {1, kConfigurationValue, 0, 0x80, 50});
    out.insert(out.end(), {9, 0x04, static_cast<uint8_t>(usb::kInterfaceNumber),
                           static_cast<uint8_t>(usb::kAltSetting), 3, 0xFF, 0, 0, 0});
    appendEndpoint(out, usb::kCommandPipe);
    appendEndpoint(out, usb::kBulkPipe);
    appendEndpoint(out, usb::kReplyPipe);
    return out;
}

EmulatedBus::EmulatedBus() : EmulatedBus(nullptr) {}

EmulatedBus::EmulatedBus(std::unique_ptr<UsbTiming> timing) : timing_(std::move(timing)) {
    // exchange tests and sets in one step, so two threads cannot both get through. When it throws,
    // the flag stays set because it belongs to the other bus.
    if (busExists.exchange(true)) throw std::logic_error("only one emulated USB bus can exist at a time");
    testbed_ = adopt(umockdev_testbed_new());
    if (!testbed_) {
        // The destructor does not run for a constructor that throws, so the flag is cleared here.
        busExists = false;
        throw std::runtime_error("umockdev testbed cannot be created");
    }
}

EmulatedBus::~EmulatedBus() {
    {
        // Devices vanishing on umockdev's thread from now on leave the testbed alone.
        std::lock_guard lock(mutex_);
        // disconnect() does not call the vanish callback, so holding the mutex here is no
        // deadlock. With present false, a callback that comes later finds nothing to remove.
        for (auto& entry : devices_) {
            entry->device->disconnect();
            entry->present = false;
        }
    }
    // Done after the mutex is released, so that a vanish callback waiting for it can finish.
    for (auto& entry : devices_) umockdev_testbed_detach_ioctl(testbed_.get(), entry->node.c_str(), nullptr);
    // The testbed goes first: it stops the thread that calls into the devices.
    testbed_.reset();
    devices_.clear();
    // Cleared last: a new bus may start only once the old redirection is gone.
    busExists = false;
}

std::string EmulatedBus::rootDir() const {
    // The string returned is a copy; glib's buffer is freed on leaving the function.
    g_autofree gchar* root = umockdev_testbed_get_root_dir(testbed_.get());
    return root;
}

UsbfsDevice& EmulatedBus::plug(const DeviceSetup& setup) {
    std::lock_guard lock(mutex_);
    const int address = kFirstAddress + static_cast<int>(devices_.size());
    const std::string name = "1-" + std::to_string(devices_.size() + 1);
    const std::string node = "/dev/bus/usb/" + threeDigits(kBusNumber) + "/" + threeDigits(address);
    const std::string minor = std::to_string((kBusNumber - 1) * 128 + address - 1);
    const std::string devNumber = std::to_string(kUsbDeviceMajor) + ":" + minor;
    const std::string bus = std::to_string(kBusNumber);
    const std::string addressText = std::to_string(address);
    char vendor[8], product[8];
    std::snprintf(vendor, sizeof vendor, "%04x", usb::kVendorId);
    std::snprintf(product, sizeof product, "%04x", setup.model.productId);
    const std::string configuration = std::to_string(kConfigurationValue);

    const gchar* attributes[] = {"busnum",
                                 bus.c_str(),
                                 "devnum",
                                 addressText.c_str(),
                                 "bConfigurationValue",
                                 configuration.c_str(),
                                 "speed",
                                 "480",
                                 "dev",
                                 devNumber.c_str(),
                                 "idVendor",
                                 vendor,
                                 "idProduct",
                                 product,
                                 nullptr};
    const std::string majorText = std::to_string(kUsbDeviceMajor);
    const std::string busText = threeDigits(kBusNumber);
    const std::string devText = threeDigits(address);
    const gchar* properties[] = {"DEVNAME", node.c_str(),      "DEVTYPE", "usb_device",
                                 "BUSNUM",  busText.c_str(),   "DEVNUM",  devText.c_str(),
                                 "MAJOR",   majorText.c_str(), "MINOR",   minor.c_str(),
                                 nullptr};
    g_autofree gchar* sysPath =
        umockdev_testbed_add_devicev(testbed_.get(), "usb", name.c_str(), nullptr,
                                     const_cast<gchar**>(attributes), const_cast<gchar**>(properties));
    if (!sysPath) throw std::runtime_error("umockdev refused the device " + name);
    auto descriptors = descriptorsFor(setup.model.productId, !setup.serial.empty());
    umockdev_testbed_set_attribute_binary(testbed_.get(), sysPath, "descriptors", descriptors.data(),
                                          static_cast<gint>(descriptors.size()));

    auto entry = std::make_unique<Entry>();
    entry->sysPath = sysPath;
    entry->node = node;
    entry->device = std::make_unique<UsbfsDevice>(setup, rootDir() + node, timing_.get());
    GError* error = nullptr;
    if (!umockdev_testbed_attach_ioctl(testbed_.get(), node.c_str(), entry->device->handler(), &error)) {
        std::string reason = error ? error->message : "unknown";
        g_clear_error(&error);
        throw std::runtime_error("cannot emulate usbfs on " + node + ": " + reason);
    }
    Entry* raw = entry.get();
    entry->device->onVanished([this, raw] {
        std::lock_guard vanishLock(mutex_);
        remove(*raw);
    });
    devices_.push_back(std::move(entry));
    return *raw->device;
}

void EmulatedBus::unplug(UsbfsDevice& device) {
    // Disconnecting first fails the transfers in flight before the device's entry disappears.
    device.disconnect();
    std::lock_guard lock(mutex_);
    for (auto& entry : devices_)
        if (entry->device.get() == &device) remove(*entry);
}

void EmulatedBus::remove(Entry& entry) {
    // Unplugging and the vanish callback may both arrive here; the second call does nothing.
    if (!entry.present) return;
    entry.present = false;
    // The event goes out while the sysfs entry it refers to still exists.
    umockdev_testbed_uevent(testbed_.get(), entry.sysPath.c_str(), "remove");
    umockdev_testbed_remove_device(testbed_.get(), entry.sysPath.c_str());
}

}  // namespace vantix::usbbus
