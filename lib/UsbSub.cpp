// SPDX-License-Identifier: MIT
// Device link over the USB kit: OpenUSB, USB_Close and the two pipe transfers.
#include "lib/UsbSub.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string_view>
#include <utility>

#include "common/VantixLibIF.h"
#include "common/protocol/UsbLink.h"
#include "lib/ExportLock.h"
#include "lib/Instruments.h"
#include "lib/Kit.h"

namespace vantix {
namespace {

// The open device: its own driver handle and the kit's handle of the registered device.
// The kit is kept with them so the device is driven and closed through the kit that opened it.
struct DeviceLink {
    const VantixKit* kit = nullptr;
    void* driver = nullptr;
    uint32_t device = 0;
};

// The open-device slot; empty when kit is null.
DeviceLink openDevice;

// One kit driver handle, closed when it goes out of scope.
class KitHandle {
public:
    KitHandle() = default;
    KitHandle(const VantixKit* kit, void* driver) : kit_(kit), driver_(driver) {}
    KitHandle(KitHandle&& other) noexcept : kit_(other.kit_), driver_(other.release()) {}
    KitHandle& operator=(KitHandle&& other) noexcept {
        if (this != &other) {
            reset();
            kit_ = other.kit_;
            driver_ = other.release();
        }
        return *this;
    }
    KitHandle(const KitHandle&) = delete;
    KitHandle& operator=(const KitHandle&) = delete;
    ~KitHandle() { reset(); }

    void* driver() const { return driver_; }
    void* release() {
        void* driver = driver_;
        driver_ = nullptr;
        return driver;
    }
    void reset() {
        if (driver_) kit_->closeDriver(driver_);
        driver_ = nullptr;
    }

private:
    const VantixKit* kit_ = nullptr;
    void* driver_ = nullptr;
};

// Open a driver handle of kit and check its version; result is 0, 17 or 18.
int32_t openKit(const VantixKit* kit, KitHandle& out) {
    if (!kit) return VANTIX_ERR_KIT_OPEN;
    void* driver = kit->openDriver();
    if (!driver) return VANTIX_ERR_KIT_OPEN;
    KitHandle handle(kit, driver);
    if (kit->driverVersion(driver) < usb::kMinKitVersion) return VANTIX_ERR_KIT_VERSION;
    out = std::move(handle);
    return VANTIX_OK;
}

uint8_t pipeEndpoint(int32_t selector) {
    return selector == kCommandPipeSelector ? usb::kCommandPipe : usb::kBulkPipe;
}

// Make one transfer to the open device on a driver handle opened for it alone; a handle
// that cannot be opened fails the transfer, and so does one that moves fewer bytes than asked:
// a short reply would leave the rest of the caller's data silently zero.
bool transferOnce(uint8_t endpoint, void* buffer, uint32_t byteCount) {
    const VantixKit* kit = openDevice.kit;
    const KitHandle handle(kit, kit->openDriver());
    if (!handle.driver()) return false;
    uint32_t moved = 0;
    return kit->transfer(handle.driver(), openDevice.device, endpoint, buffer, byteCount,
                         usb::kTransferTimeoutMs, &moved) == 0 &&
           moved == byteCount;
}

}  // namespace

int32_t WritePipe(int32_t selector, const uint8_t* frame, uint32_t byteCount) {
    if (!deviceOpen()) return VANTIX_ERR_NOT_OPEN;
    const uint8_t endpoint = pipeEndpoint(selector);
    // The kit's buffer parameter serves both directions; an OUT transfer only reads it.
    void* buffer = const_cast<uint8_t*>(frame);
    return transferOnce(endpoint, buffer, byteCount) ? VANTIX_OK : VANTIX_ERR_WRITE;
}

int32_t ReadPipe(uint32_t* dest, uint32_t byteCount) {
    static_assert(std::endian::native == std::endian::little, "replies are stored as they arrive");
    if (!deviceOpen()) return VANTIX_ERR_NOT_OPEN;
    if (byteCount / 4) std::memset(dest, 0, byteCount / 4 * sizeof(uint32_t));
    return transferOnce(usb::kReplyPipe, dest, byteCount) ? VANTIX_OK : VANTIX_ERR_READ;
}

bool deviceOpen() {
    return openDevice.kit != nullptr;
}

PipeQueue::PipeQueue() {
    const VantixKit* kit = openDevice.kit;
    if (!kit || !kit->submitTransfer || !kit->reapTransfer) return;
    void* driver = kit->openDriver();
    if (!driver) return;
    kit_ = kit;
    driver_ = driver;
    device_ = openDevice.device;
}

PipeQueue::~PipeQueue() {
    if (!kit_) return;
    drain();
    kit_->closeDriver(driver_);
}

void PipeQueue::write(int32_t selector, const uint8_t* frame, uint32_t byteCount) {
    if (!kit_ || byteCount > wire::kMaxFrameBytes) {
        if (WritePipe(selector, frame, byteCount) != VANTIX_OK) failed_ = true;
        return;
    }
    makeRoom();
    const std::size_t slot = (oldest_ + inFlight_) % kDepth;
    std::copy_n(frame, byteCount, frames_[slot].data());
    const uint8_t endpoint = pipeEndpoint(selector);
    const uint32_t ticket = kit_->submitTransfer(driver_, device_, endpoint, frames_[slot].data(), byteCount,
                                                 usb::kTransferTimeoutMs);
    // A transfer that cannot even start has failed.
    if (ticket == 0) {
        failed_ = true;
        return;
    }
    tickets_[slot] = ticket;
    sizes_[slot] = byteCount;
    ++inFlight_;
}

void PipeQueue::makeRoom() {
    if (inFlight_ == kDepth) reapOldest();
}

void PipeQueue::drain() {
    while (inFlight_ > 0) reapOldest();
}

void PipeQueue::reapOldest() {
    uint32_t moved = 0;
    if (kit_->reapTransfer(driver_, tickets_[oldest_], &moved) != 0 || moved != sizes_[oldest_])
        failed_ = true;
    oldest_ = (oldest_ + 1) % kDepth;
    --inFlight_;
}

}  // namespace vantix

extern "C" VANTIX_API int32_t OpenUSB(int32_t* deviceType) {
    using namespace vantix;
    const ExportLock lock;
    int32_t unused = 0;
    int32_t& type = deviceType ? *deviceType : unused;
    type = 0;
    // One device at a time: a second OpenUSB releases the first device before looking again.
    USB_Close();

    const VantixKit* kit = activeKit();
    {
        KitHandle probe;
        if (const int32_t rc = openKit(kit, probe); rc != VANTIX_OK) return rc;
    }
    KitHandle scan;
    if (const int32_t rc = openKit(kit, scan); rc != VANTIX_OK) return rc;

    VantixKitDevice first{};
    int32_t count = 0;
    if (const std::string_view wanted = chosenDevice(); !wanted.empty()) {
        // The one the caller named, by position or serial; others attached do not matter then.
        const auto instruments = describeInstruments(*kit, scan.driver());
        const auto chosen = std::find_if(instruments.begin(), instruments.end(),
                                         [&](const InstrumentInfo& i) { return names(wanted, i); });
        if (chosen == instruments.end()) return VANTIX_ERR_NO_DEVICE;
        first = VantixKitDevice{chosen->uniqueId, usb::kVendorId, chosen->productId};
        count = 1;
    } else {
        std::array<VantixKitDevice, 16> found{};
        count = kit->scanDevices(scan.driver(), usb::kVendorId, usb::kAnyProduct, found.data(),
                                 static_cast<int32_t>(found.size()));
        // A scan the kit reports as failed has found nothing.
        if (count <= 0) return VANTIX_ERR_NO_DEVICE;
        first = found[0];
    }

    type = first.productId;
    int32_t noted = VANTIX_OK;
    if (first.productId < usb::kFirstKnownType || first.productId > usb::kLastKnownType) {
        noted = VANTIX_WARN_UNKNOWN_TYPE;
    }
    if (count > 1) noted = VANTIX_WARN_SEVERAL;

    KitHandle own;
    if (openKit(kit, own) != VANTIX_OK) return VANTIX_ERR_DEVICE_OPEN;
    const uint32_t device = kit->registerDevice(own.driver(), first.uniqueId, usb::kConfigIndex,
                                                usb::kInterfaceNumber, usb::kAltSetting);
    if (device == 0) return VANTIX_ERR_DEVICE_OPEN;
    openDevice = DeviceLink{kit, own.release(), device};
    return noted;
}

extern "C" VANTIX_API void USB_Close(void) {
    using namespace vantix;
    const ExportLock lock;
    if (!deviceOpen()) return;
    const DeviceLink link = openDevice;
    openDevice = DeviceLink{};
    link.kit->unregisterDevice(link.driver, link.device);
    link.kit->closeDriver(link.driver);
}
