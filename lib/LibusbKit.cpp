// SPDX-License-Identifier: MIT
// The built-in USB kit on libusb-1.0. Driver handles share one reference-counted libusb
// context, so the handle opened and closed around every transfer costs a counter update
// while a device holds its own handle. Queued transfers use libusb's asynchronous API.
#include <libusb.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstddef>
#include <map>
#include <memory>
#include <vector>

#include "common/protocol/UsbLink.h"
#include "lib/Kit.h"

namespace vantix {
namespace {

// libusb's transfer kind for each of the 32 endpoint addresses (index: number + 16 for IN).
using EndpointTypes = std::array<int8_t, 32>;
constexpr int8_t kNoEndpoint = -1;

struct OpenDevice {
    libusb_device_handle* handle = nullptr;
    int interfaceNumber = 0;
    EndpointTypes types{};
};

// libusb_transfer with its one owner.
struct TransferFree {
    void operator()(libusb_transfer* transfer) const { libusb_free_transfer(transfer); }
};
using TransferPtr = std::unique_ptr<libusb_transfer, TransferFree>;

// A submitted transfer until it is reaped; its callback fills in the outcome.
struct Queued {
    TransferPtr transfer;
    uint32_t device = 0;
    int completed = 0;  // libusb_handle_events_completed's flag
    int32_t result = -1;
    uint32_t moved = 0;
};

struct Context {
    libusb_context* usb = nullptr;
    int references = 0;
    // Registered devices; the kit's device handle is the index + 1.
    std::vector<OpenDevice> devices;
    // Submitted transfers by ticket, until reaped.
    std::map<uint32_t, std::unique_ptr<Queued>> queued;
    uint32_t lastTicket = 0;
};

Context context;

// The one driver handle value; every open reference is the same context.
void* driverToken() {
    return &context;
}

size_t endpointIndex(uint8_t endpoint) {
    return (endpoint & 0x0F) + ((endpoint & 0x80) ? 16 : 0);
}

// A stable id for a device: bus, address and a hash of its port path.
uint32_t uniqueIdOf(libusb_device* device) {
    std::array<uint8_t, 8> ports{};
    const int depth = libusb_get_port_numbers(device, ports.data(), static_cast<int>(ports.size()));
    uint32_t hash = 2166136261u;
    for (int i = 0; i < depth; ++i) hash = (hash ^ ports[static_cast<size_t>(i)]) * 16777619u;
    const uint32_t bus = libusb_get_bus_number(device);
    const uint32_t address = libusb_get_device_address(device);
    return bus << 24 | address << 16 | ((hash ^ (hash >> 16)) & 0xFFFFu);
}

OpenDevice* deviceFor(uint32_t device) {
    if (device == 0 || device > context.devices.size()) return nullptr;
    OpenDevice& entry = context.devices[device - 1];
    return entry.handle ? &entry : nullptr;
}

void LIBUSB_CALL onQueuedDone(libusb_transfer* transfer) {
    auto* queued = static_cast<Queued*>(transfer->user_data);
    queued->result = transfer->status == LIBUSB_TRANSFER_COMPLETED ? 0 : -1;
    queued->moved = static_cast<uint32_t>(std::max(transfer->actual_length, 0));
    queued->completed = 1;
}

// Run libusb's events until the transfer's callback has run. Every transfer carries a timeout,
// so it ends; if event handling itself fails, the transfer is cancelled to make it end at once.
void waitFor(Queued& queued) {
    while (!queued.completed) {
        const int rc = libusb_handle_events_completed(context.usb, &queued.completed);
        if (rc < 0 && rc != LIBUSB_ERROR_INTERRUPTED) libusb_cancel_transfer(queued.transfer.get());
    }
}

// End every transfer still in flight to a device (or to all, device 0) before it goes away;
// their tickets stay to be reaped as failed.
void cancelQueued(uint32_t device) {
    for (auto& [ticket, queued] : context.queued) {
        if ((device != 0 && queued->device != device) || queued->completed) continue;
        libusb_cancel_transfer(queued->transfer.get());
        waitFor(*queued);
    }
}

void closeDevice(OpenDevice& entry) {
    libusb_release_interface(entry.handle, entry.interfaceNumber);
    libusb_close(entry.handle);
    entry = OpenDevice{};
}

// Learn each endpoint's transfer kind from the claimed alternate setting's descriptors.
bool readEndpointTypes(libusb_device* device, int interfaceNumber, int altSetting, EndpointTypes& types) {
    types.fill(kNoEndpoint);
    libusb_config_descriptor* config = nullptr;
    if (libusb_get_active_config_descriptor(device, &config) != LIBUSB_SUCCESS) return false;
    bool found = false;
    for (int i = 0; i < config->bNumInterfaces && !found; ++i) {
        const libusb_interface& interface = config->interface[i];
        for (int a = 0; a < interface.num_altsetting; ++a) {
            const libusb_interface_descriptor& alt = interface.altsetting[a];
            if (alt.bInterfaceNumber != interfaceNumber || alt.bAlternateSetting != altSetting) continue;
            for (int e = 0; e < alt.bNumEndpoints; ++e) {
                const libusb_endpoint_descriptor& ep = alt.endpoint[e];
                types[endpointIndex(ep.bEndpointAddress)] =
                    static_cast<int8_t>(ep.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK);
            }
            found = true;
        }
    }
    libusb_free_config_descriptor(config);
    return found;
}

// Open, configure and claim the device; nullptr (with everything released) on any failure.
libusb_device_handle* openAndClaim(libusb_device* device, int configIndex, int interfaceNumber,
                                   int altSetting, EndpointTypes& types) {
    libusb_config_descriptor* config = nullptr;
    if (libusb_get_config_descriptor(device, static_cast<uint8_t>(configIndex), &config) != LIBUSB_SUCCESS) {
        return nullptr;
    }
    const int wanted = config->bConfigurationValue;
    libusb_free_config_descriptor(config);

    libusb_device_handle* handle = nullptr;
    if (libusb_open(device, &handle) != LIBUSB_SUCCESS) return nullptr;
    // A kernel driver bound to the interface would keep us from claiming it.
    libusb_set_auto_detach_kernel_driver(handle, 1);
    int current = 0;
    bool ok = libusb_get_configuration(handle, &current) == LIBUSB_SUCCESS;
    if (ok && current != wanted) ok = libusb_set_configuration(handle, wanted) == LIBUSB_SUCCESS;
    if (!ok || libusb_claim_interface(handle, interfaceNumber) != LIBUSB_SUCCESS) {
        libusb_close(handle);
        return nullptr;
    }
    if (libusb_set_interface_alt_setting(handle, interfaceNumber, altSetting) != LIBUSB_SUCCESS ||
        !readEndpointTypes(device, interfaceNumber, altSetting, types)) {
        libusb_release_interface(handle, interfaceNumber);
        libusb_close(handle);
        return nullptr;
    }
    return handle;
}

void* openDriver() {
    if (context.references == 0 && libusb_init(&context.usb) != LIBUSB_SUCCESS) {
        context.usb = nullptr;
        return nullptr;
    }
    ++context.references;
    return driverToken();
}

uint32_t driverVersion(void*) {
    const libusb_version* v = libusb_get_version();
    const uint32_t version = v->major * 10000u + v->minor * 100u + v->micro;
    return std::max(version, usb::kMinKitVersion);
}

int32_t scanDevices(void* driver, uint16_t vendorId, uint16_t productId, VantixKitDevice* found,
                    int32_t capacity) {
    if (driver != driverToken() || context.references == 0) return -1;
    libusb_device** list = nullptr;
    const ssize_t total = libusb_get_device_list(context.usb, &list);
    if (total < 0) return -1;
    int32_t count = 0;
    for (ssize_t i = 0; i < total; ++i) {
        libusb_device_descriptor desc{};
        if (libusb_get_device_descriptor(list[i], &desc) != LIBUSB_SUCCESS) continue;
        if (desc.idVendor != vendorId || (productId != 0 && desc.idProduct != productId)) continue;
        if (count < capacity)
            found[count] = VantixKitDevice{uniqueIdOf(list[i]), desc.idVendor, desc.idProduct};
        ++count;
    }
    libusb_free_device_list(list, 1);
    return count;
}

uint32_t registerDevice(void* driver, uint32_t uniqueId, int32_t configIndex, int32_t interfaceNumber,
                        int32_t altSetting) {
    if (driver != driverToken() || context.references == 0) return 0;
    libusb_device** list = nullptr;
    const ssize_t total = libusb_get_device_list(context.usb, &list);
    if (total < 0) return 0;
    OpenDevice opened{nullptr, interfaceNumber, {}};
    for (ssize_t i = 0; i < total && !opened.handle; ++i) {
        if (uniqueIdOf(list[i]) != uniqueId) continue;
        opened.handle = openAndClaim(list[i], configIndex, interfaceNumber, altSetting, opened.types);
    }
    libusb_free_device_list(list, 1);
    if (!opened.handle) return 0;
    auto slot = std::find_if(context.devices.begin(), context.devices.end(),
                             [](const OpenDevice& d) { return d.handle == nullptr; });
    if (slot == context.devices.end()) slot = context.devices.insert(context.devices.end(), OpenDevice{});
    *slot = opened;
    return static_cast<uint32_t>(slot - context.devices.begin()) + 1;
}

int32_t transfer(void* driver, uint32_t device, uint8_t endpoint, void* buffer, uint32_t byteCount,
                 uint32_t timeoutMs, uint32_t* movedOut) {
    *movedOut = 0;
    OpenDevice* entry = deviceFor(device);
    if (driver != driverToken() || !entry || byteCount > INT_MAX) return -1;
    const int8_t type = entry->types[endpointIndex(endpoint)];
    auto* data = static_cast<unsigned char*>(buffer);
    const int length = static_cast<int>(byteCount);
    int moved = 0;
    int rc = LIBUSB_ERROR_NOT_SUPPORTED;
    if (type == LIBUSB_TRANSFER_TYPE_BULK) {
        rc = libusb_bulk_transfer(entry->handle, endpoint, data, length, &moved, timeoutMs);
    } else if (type == LIBUSB_TRANSFER_TYPE_INTERRUPT) {
        rc = libusb_interrupt_transfer(entry->handle, endpoint, data, length, &moved, timeoutMs);
    }
    if (rc != LIBUSB_SUCCESS) return -1;
    *movedOut = static_cast<uint32_t>(moved);
    return 0;
}

uint32_t submitTransfer(void* driver, uint32_t device, uint8_t endpoint, void* buffer, uint32_t byteCount,
                        uint32_t timeoutMs) {
    OpenDevice* entry = deviceFor(device);
    if (driver != driverToken() || !entry || byteCount > INT_MAX) return 0;
    const int8_t type = entry->types[endpointIndex(endpoint)];
    if (type != LIBUSB_TRANSFER_TYPE_BULK && type != LIBUSB_TRANSFER_TYPE_INTERRUPT) return 0;
    auto queued = std::make_unique<Queued>();
    queued->transfer.reset(libusb_alloc_transfer(0));
    if (!queued->transfer) return 0;
    queued->device = device;
    auto* data = static_cast<unsigned char*>(buffer);
    const int length = static_cast<int>(byteCount);
    if (type == LIBUSB_TRANSFER_TYPE_BULK) {
        libusb_fill_bulk_transfer(queued->transfer.get(), entry->handle, endpoint, data, length,
                                  &onQueuedDone, queued.get(), timeoutMs);
    } else {
        libusb_fill_interrupt_transfer(queued->transfer.get(), entry->handle, endpoint, data, length,
                                       &onQueuedDone, queued.get(), timeoutMs);
    }
    if (libusb_submit_transfer(queued->transfer.get()) != LIBUSB_SUCCESS) return 0;
    if (++context.lastTicket == 0) context.lastTicket = 1;
    context.queued.emplace(context.lastTicket, std::move(queued));
    return context.lastTicket;
}

int32_t reapTransfer(void* driver, uint32_t ticket, uint32_t* moved) {
    *moved = 0;
    const auto it = context.queued.find(ticket);
    if (driver != driverToken() || it == context.queued.end()) return -1;
    const std::unique_ptr<Queued> queued = std::move(it->second);
    context.queued.erase(it);
    waitFor(*queued);
    *moved = queued->moved;
    return queued->result;
}

// Whether another program holds the device: claiming its interface says so. A device this kit has
// registered is held by us. No access to the device at all leaves it unknown.
uint32_t busyState(libusb_device* device, libusb_device_handle* handle) {
    for (const OpenDevice& entry : context.devices) {
        if (entry.handle && libusb_get_device(entry.handle) == device) return VANTIX_KIT_BUSY;
    }
    if (!handle) return VANTIX_KIT_UNKNOWN;
    const int rc = libusb_claim_interface(handle, usb::kInterfaceNumber);
    if (rc == LIBUSB_SUCCESS) {
        libusb_release_interface(handle, usb::kInterfaceNumber);
        return VANTIX_KIT_FREE;
    }
    return rc == LIBUSB_ERROR_BUSY ? VANTIX_KIT_BUSY : VANTIX_KIT_UNKNOWN;
}

// libusb's own string reads wait this long on endpoint 0; the serial's read keeps to it.
constexpr unsigned kDescriptorTimeoutMs = 1000;

// String descriptor index in the language asked for, into buffer; its length, 0 when unreadable.
std::size_t readString(libusb_device_handle* handle, uint8_t index, uint16_t language,
                       std::array<unsigned char, 255>& buffer) {
    const int got = libusb_control_transfer(handle, LIBUSB_ENDPOINT_IN, LIBUSB_REQUEST_GET_DESCRIPTOR,
                                            static_cast<uint16_t>(LIBUSB_DT_STRING << 8 | index), language,
                                            buffer.data(), buffer.size(), kDescriptorTimeoutMs);
    if (got < 2 || buffer[1] != LIBUSB_DT_STRING || buffer[0] < 2 || buffer[0] > got) return 0;
    return buffer[0];
}

// The serial number exactly as the device sends it, else empty: text that would not survive as
// ASCII (libusb's reading turns it into '?' or cuts it at U+0000) could read as another's serial.
void readSerial(libusb_device_handle* handle, uint8_t index,
                char (&serial)[sizeof VantixKitDeviceInfo::serial]) {
    serial[0] = '\0';
    std::array<unsigned char, 255> buffer{};
    // Asked for in the first language the device lists, as libusb does.
    if (readString(handle, 0, 0, buffer) < 4) return;
    const auto language = static_cast<uint16_t>(buffer[2] | buffer[3] << 8);
    const std::size_t length = readString(handle, index, language, buffer);
    const std::size_t units = length < 2 ? 0 : (length - 2) / 2;  // at most 126: it fits
    for (std::size_t i = 0; i < units; ++i) {
        const unsigned unit = buffer[2 + 2 * i] | buffer[3 + 2 * i] << 8;
        if (unit == 0 || unit >= 0x80) {
            serial[0] = '\0';
            return;
        }
        serial[i] = static_cast<char>(unit);
    }
    serial[units] = '\0';
}

int32_t describeDevice(void* driver, uint32_t uniqueId, VantixKitDeviceInfo* info) {
    if (driver != driverToken() || context.references == 0 || !info) return -1;
    libusb_device** list = nullptr;
    const ssize_t total = libusb_get_device_list(context.usb, &list);
    if (total < 0) return -1;
    int32_t result = -1;
    for (ssize_t i = 0; i < total && result != 0; ++i) {
        if (uniqueIdOf(list[i]) != uniqueId) continue;
        *info = VantixKitDeviceInfo{};
        info->bus = libusb_get_bus_number(list[i]);
        info->address = libusb_get_device_address(list[i]);
        libusb_device_descriptor desc{};
        libusb_device_handle* handle = nullptr;
        // The serial is a string descriptor: it takes an open device, which needs access to it.
        if (libusb_open(list[i], &handle) != LIBUSB_SUCCESS) handle = nullptr;
        if (handle && libusb_get_device_descriptor(list[i], &desc) == LIBUSB_SUCCESS &&
            desc.iSerialNumber != 0)
            readSerial(handle, desc.iSerialNumber, info->serial);
        info->busy = busyState(list[i], handle);
        if (handle) libusb_close(handle);
        result = 0;
    }
    libusb_free_device_list(list, 1);
    return result;
}

void unregisterDevice(void*, uint32_t device) {
    OpenDevice* entry = deviceFor(device);
    if (!entry) return;
    // No transfer may outlive the handle it runs on.
    cancelQueued(device);
    closeDevice(*entry);
}

void closeDriver(void* driver) {
    if (driver != driverToken() || context.references == 0) return;
    if (--context.references > 0) return;
    // The last reference: nothing may outlive the context.
    cancelQueued(0);
    context.queued.clear();
    for (OpenDevice& entry : context.devices) {
        if (entry.handle) closeDevice(entry);
    }
    context.devices.clear();
    context.devices.shrink_to_fit();
    libusb_exit(context.usb);
    context.usb = nullptr;
}

const VantixKit kLibusbKit{VANTIX_KIT_ABI,  &openDriver,   &driverVersion,    &scanDevices,
                           &registerDevice, &transfer,     &unregisterDevice, &closeDriver,
                           &submitTransfer, &reapTransfer, &describeDevice};

}  // namespace

const VantixKit* libusbKit() {
    return &kLibusbKit;
}

}  // namespace vantix
