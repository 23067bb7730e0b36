// SPDX-License-Identifier: MIT
// The bus behind the kit table: devices, driver handles, registrations and the wire trace.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "common/protocol/UsbLink.h"
#include "virtual/PcapTrace.h"
#include "virtual/VirtualKit.h"

namespace vantix::virt {
namespace {

// Keeps the set of virtual instruments, hands out driver and device handles for them, and routes
// transfers to the right one through a table of plain functions. Control runs from openDriver,
// which configures from VANTIX_VIRTUAL if nothing has done so yet, to scanDevices, registerDevice
// and then either transfer or the pair submitTransfer and reapTransfer. The state sits in a single
// Bus object behind one recursive mutex, taken before that object is touched. Reconfiguring
// replaces the devices and drops the registrations, but driver handles stay valid.
constexpr uint32_t kFirstUniqueId = 0x56580001;

// Only the address matters: it is the opaque driver pointer, and membership in Bus::drivers
// decides whether it is accepted.
struct DriverHandle {
    int unused = 0;
};

struct Bus {
    bool configured = false;
    BusOptions options;
    std::vector<std::unique_ptr<Instrument>> devices;
    std::unique_ptr<PcapTrace> trace;
    std::set<const void*> drivers;
    std::map<uint32_t, std::size_t> registrations;  // device handle -> device index
    // Not reset by a reconfiguration, so a handle from before it does not match a device
    // registered afterwards. Starting at 1 leaves 0 to mean failure.
    uint32_t nextHandle = 1;
    // Queued transfers are carried out at submission; their outcomes wait here to be reaped.
    struct Outcome {
        const void* driver;
        int32_t result;
        uint32_t moved;
    };
    std::map<uint32_t, Outcome> queued;
    uint32_t lastTicket = 0;
};

// Recursive because submitTransfer calls transfer while it already holds the lock.
std::recursive_mutex& busMutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

Bus& bus() {
    static Bus instance;
    return instance;
}

bool configureLocked(std::string_view list, std::string* error, const char* origin) {
    Bus& b = bus();
    // Set before parsing, so a rejected list also counts as configured and ensureConfigured does
    // not go back to the environment.
    b.configured = true;
    b.devices.clear();
    // Registrations are indexes into devices, so the two must be cleared together.
    b.registrations.clear();
    b.trace.reset();
    std::string reason;
    auto options = parseOptions(list, &reason);
    std::unique_ptr<PcapTrace> trace;
    if (options && !options->tracePath.empty()) {
        trace = PcapTrace::create(options->tracePath, &reason);
        // A trace that cannot be created is treated like a bad list, with the reason already
        // filled in by create.
        if (!trace) options.reset();
    }
    if (!options) {
        // A bad list shows no device rather than a device that is not what was asked for.
        b.options = BusOptions{};
        if (error)
            *error = reason;
        else
            std::fprintf(stderr, "vantix virtual instrument: %s in %s; no device is shown\n", reason.c_str(),
                         origin);
        return false;
    }
    b.options = *options;
    b.trace = std::move(trace);
    for (int i = 0; i < b.options.devices; ++i)
        b.devices.push_back(std::make_unique<Instrument>(b.options.device));
    return true;
}

void ensureConfigured() {
    if (bus().configured) return;
    const char* list = std::getenv("VANTIX_VIRTUAL");
    configureLocked(list ? list : "", nullptr, "VANTIX_VIRTUAL");
}

bool validDriver(const void* driver) {
    return driver && bus().drivers.count(driver) != 0;
}

void* openDriver() {
    std::lock_guard lock(busMutex());
    ensureConfigured();
    if (bus().options.driverFails) return nullptr;
    auto* handle = new DriverHandle;
    bus().drivers.insert(handle);
    return handle;
}

uint32_t driverVersion(void* driver) {
    std::lock_guard lock(busMutex());
    return validDriver(driver) ? bus().options.kitVersion : 0;
}

// Returns the number of matching devices even when it exceeds capacity, so a caller can pass a
// null array to count first. A productId of 0 matches any product.
int32_t scanDevices(void* driver, uint16_t vendorId, uint16_t productId, VantixKitDevice* found,
                    int32_t capacity) {
    std::lock_guard lock(busMutex());
    if (!validDriver(driver)) return -1;
    int32_t count = 0;
    for (std::size_t i = 0; i < bus().devices.size(); ++i) {
        const Instrument& d = *bus().devices[i];
        if (!d.present() || vendorId != usb::kVendorId || (productId != 0 && productId != d.productId()))
            continue;
        // The id comes from the device's index, not from count, so it stays the same when an
        // earlier device is absent.
        if (found && count < capacity)
            found[count] =
                VantixKitDevice{kFirstUniqueId + static_cast<uint32_t>(i), usb::kVendorId, d.productId()};
        ++count;
    }
    return count;
}

uint32_t registerDevice(void* driver, uint32_t uniqueId, int32_t configIndex, int32_t interfaceNumber,
                        int32_t altSetting) {
    std::lock_guard lock(busMutex());
    Bus& b = bus();
    const std::size_t index = uniqueId - kFirstUniqueId;
    if (!validDriver(driver) || b.options.registerFails || uniqueId < kFirstUniqueId ||
        index >= b.devices.size() || !b.devices[index]->present() || heldElsewhere(b.options, index) ||
        configIndex != usb::kConfigIndex || interfaceNumber != usb::kInterfaceNumber ||
        altSetting != usb::kAltSetting)
        return 0;
    const uint32_t handle = b.nextHandle++;
    b.registrations.emplace(handle, index);
    return handle;
}

int32_t describeDevice(void* driver, uint32_t uniqueId, VantixKitDeviceInfo* info) {
    std::lock_guard lock(busMutex());
    Bus& b = bus();
    const std::size_t index = uniqueId - kFirstUniqueId;
    if (!validDriver(driver) || !info || uniqueId < kFirstUniqueId || index >= b.devices.size() ||
        !b.devices[index]->present())
        return -1;
    *info = VantixKitDeviceInfo{};
    info->bus = kVirtualBus;
    info->address = static_cast<uint16_t>(kFirstAddress + index);
    const bool registered = std::any_of(b.registrations.begin(), b.registrations.end(),
                                        [&](const auto& entry) { return entry.second == index; });
    info->busy = registered || heldElsewhere(b.options, index) ? VANTIX_KIT_BUSY : VANTIX_KIT_FREE;
    const std::string serial = serialOf(b.options, index);
    serial.copy(info->serial, sizeof info->serial - 1);
    return 0;
}

int32_t transfer(void* driver, uint32_t device, uint8_t endpoint, void* buffer, uint32_t byteCount, uint32_t,
                 uint32_t* movedOut) {
    std::lock_guard lock(busMutex());
    *movedOut = 0;
    Bus& b = bus();
    const auto it = b.registrations.find(device);
    if (!validDriver(driver) || it == b.registrations.end() || (!buffer && byteCount != 0)) return -1;
    Instrument& d = *b.devices[it->second];
    std::span<uint8_t> bytes(static_cast<uint8_t*>(buffer), byteCount);
    const auto moved = d.transfer(endpoint, bytes);
    // Traced before the result is checked, so failed transfers are recorded too.
    if (b.trace) {
        // For a read, only the bytes that moved hold device data, none on failure; a write shows
        // its whole buffer.
        const auto shown = (endpoint & usb::kEndpointDirIn) ? bytes.first(moved.value_or(0)) : bytes;
        b.trace->transfer(static_cast<uint8_t>(it->second + 1), endpoint, byteCount, shown, moved.has_value(),
                          d.clock().now());
    }
    if (!moved) return -1;
    *movedOut = static_cast<uint32_t>(*moved);
    return 0;
}

// The transfer is finished before this returns. A failed transfer still gets a ticket, and its -1
// comes out of reapTransfer; 0 is returned only for an unknown driver.
uint32_t submitTransfer(void* driver, uint32_t device, uint8_t endpoint, void* buffer, uint32_t byteCount,
                        uint32_t timeoutMs) {
    std::lock_guard lock(busMutex());
    if (!validDriver(driver)) return 0;
    uint32_t moved = 0;
    const int32_t result = transfer(driver, device, endpoint, buffer, byteCount, timeoutMs, &moved);
    Bus& b = bus();
    // Skips 0 when the counter wraps, since 0 means that submission failed.
    if (++b.lastTicket == 0) b.lastTicket = 1;
    b.queued[b.lastTicket] = Bus::Outcome{driver, result, moved};
    return b.lastTicket;
}

int32_t reapTransfer(void* driver, uint32_t ticket, uint32_t* moved) {
    std::lock_guard lock(busMutex());
    *moved = 0;
    auto& queued = bus().queued;
    const auto it = queued.find(ticket);
    // A ticket can be reaped once, and only through the driver that submitted it.
    if (it == queued.end() || it->second.driver != driver) return -1;
    // Copied because erase invalidates the iterator.
    const Bus::Outcome outcome = it->second;
    queued.erase(it);
    *moved = outcome.moved;
    return outcome.result;
}

void unregisterDevice(void* driver, uint32_t device) {
    std::lock_guard lock(busMutex());
    if (validDriver(driver)) bus().registrations.erase(device);
}

void closeDriver(void* driver) {
    std::lock_guard lock(busMutex());
    if (!validDriver(driver)) return;
    bus().drivers.erase(driver);
    // Drops outcomes nobody can reap any more, before the handle's address is freed and could be
    // reused by a later openDriver.
    std::erase_if(bus().queued, [driver](const auto& entry) { return entry.second.driver == driver; });
    delete static_cast<DriverHandle*>(driver);
}

constexpr VantixKit kKit = {VANTIX_KIT_ABI, openDriver,   driverVersion,    scanDevices,
                            registerDevice, transfer,     unregisterDevice, closeDriver,
                            submitTransfer, reapTransfer, describeDevice};

}  // namespace

const VantixKit* kit() {
    return &kKit;
}

bool configure(std::string_view options, std::string* error) {
    std::lock_guard lock(busMutex());
    return configureLocked(options, error, "the option list");
}

// Reads the variable again even if the bus is already configured, unlike ensureConfigured.
bool configureFromEnvironment() {
    std::lock_guard lock(busMutex());
    const char* list = std::getenv("VANTIX_VIRTUAL");
    return configureLocked(list ? list : "", nullptr, "VANTIX_VIRTUAL");
}

// The bus keeps ownership; the pointer is valid until the next configuration destroys the devices.
// An index out of range gives nullptr.
Instrument* instrument(int index) {
    std::lock_guard lock(busMutex());
    ensureConfigured();
    auto& devices = bus().devices;
    return index >= 0 && static_cast<std::size_t>(index) < devices.size() ? devices[index].get() : nullptr;
}

// Registrations are not tied to a driver, so those remaining after closeDriver are still counted.
HandleCounts openHandles() {
    std::lock_guard lock(busMutex());
    return HandleCounts{static_cast<int>(bus().drivers.size()), static_cast<int>(bus().registrations.size())};
}

}  // namespace vantix::virt
