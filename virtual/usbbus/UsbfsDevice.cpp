// SPDX-License-Identifier: MIT
#include "virtual/usbbus/UsbfsDevice.h"

#include <fcntl.h>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <span>

#include "common/protocol/UsbLink.h"

namespace vantix::usbbus {
namespace {

// Each transfer is one URB; a disconnect still lets libusb reap what was in flight.
constexpr uint32_t kCapabilities = USBDEVFS_CAP_ZERO_PACKET | USBDEVFS_CAP_BULK_CONTINUATION |
                                   USBDEVFS_CAP_NO_PACKET_SIZE_LIM | USBDEVFS_CAP_BULK_SCATTER_GATHER |
                                   USBDEVFS_CAP_REAP_AFTER_DISCONNECT;
constexpr long kHighSpeed = 3;  // USB_SPEED_HIGH, the answer to GET_SPEED

// Results are pairs of the ioctl's return value and its errno, as umockdev's completion call takes
// them.
constexpr std::pair<long, int> ok() {
    return {0, 0};
}
constexpr std::pair<long, int> fail(int error) {
    return {-1, error};
}

bool knownEndpoint(uint8_t endpoint) {
    return endpoint == usb::kCommandPipe || endpoint == usb::kBulkPipe || endpoint == usb::kReplyPipe;
}

// Resolve a pointer inside an ioctl argument; the result is a new reference (empty on failure).
ObjectRef<UMockdevIoctlData> resolve(UMockdevIoctlData* data, std::size_t offset, std::size_t length) {
    GError* error = nullptr;
    auto resolved = adopt(umockdev_ioctl_data_resolve(data, offset, length, &error));
    if (error) {
        std::fprintf(stderr, "vantix-usbbus: cannot read the client's ioctl data: %s\n", error->message);
        g_error_free(error);
        return {};
    }
    return resolved;
}

// Used for results that become known after the submitting ioctl has been answered, such as an
// URB's status at reaping.
template <class T>
void write(UMockdevIoctlData* data, std::size_t offset, T value) {
    umockdev_ioctl_data_update(data, offset, reinterpret_cast<guint8*>(&value), sizeof value);
}

}  // namespace

UsbfsDevice::UsbfsDevice(const DeviceSetup& setup, const std::string& fifoPath, UsbTiming* timing)
    : handler_(adopt(umockdev_ioctl_base_new())), setup_(setup), timing_(timing), model_(setup.model) {
    // The handler holds a bare pointer to this object; the destructor disconnects it.
    g_signal_connect(handler_.get(), "handle-ioctl", G_CALLBACK(&UsbfsDevice::onIoctl), this);
    // A plain file as the node would always poll ready, and libusb would spin at full CPU.
    g_autofree gchar* folder = g_path_get_dirname(fifoPath.c_str());
    g_mkdir_with_parents(folder, 0755);
    // mkfifo fails on an existing path, so an old node is removed first.
    unlink(fifoPath.c_str());
    // Read-write access lets the FIFO open without a peer and be both filled and drained through
    // one descriptor. O_NONBLOCK is what ends the loops in updateReadiness().
    if (mkfifo(fifoPath.c_str(), 0666) == 0) fifo_ = open(fifoPath.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fifo_ < 0) std::perror("vantix-usbbus: device node FIFO");
    // Nothing can be reaped yet, so this fills the FIFO.
    updateReadiness();
}

UsbfsDevice::~UsbfsDevice() {
    g_signal_handlers_disconnect_by_data(handler_.get(), this);
    if (fifo_ >= 0) close(fifo_);
}

std::vector<WireTransfer> UsbfsDevice::wire() const {
    std::lock_guard lock(mutex_);
    return wire_;
}

void UsbfsDevice::clearWire() {
    std::lock_guard lock(mutex_);
    wire_.clear();
}

void UsbfsDevice::disconnect() {
    // Does not run the vanish callback; whoever disconnects a device removes it from the bus.
    std::lock_guard lock(mutex_);
    markGone();
}

bool UsbfsDevice::connected() const {
    std::lock_guard lock(mutex_);
    return !gone_;
}

std::size_t UsbfsDevice::unanswered() const {
    std::lock_guard lock(mutex_);
    // Counts only IN transfers the device has not answered; unreaped() adds those completed but
    // not yet collected.
    return waiting_.size();
}

std::size_t UsbfsDevice::unreaped() const {
    std::lock_guard lock(mutex_);
    return waiting_.size() + reapable_.size();
}

gboolean UsbfsDevice::onIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
    // The callback is copied under the lock but called after it is released: it takes the bus
    // mutex, which the bus destructor holds while it locks this device. Calling it inside the lock
    // could deadlock.
    std::function<void()> vanished;
    std::pair<long, int> result;
    {
        auto* device = static_cast<UsbfsDevice*>(self);
        std::lock_guard lock(device->mutex_);
        // Comparing before and after limits the callback to the one ioctl during which the device
        // went away.
        const bool wasGone = device->gone_;
        result = device->handle(client);
        if (!wasGone && device->gone_) vanished = device->vanished_;
    }
    umockdev_ioctl_client_complete(client, result.first, result.second);
    if (vanished) vanished();
    return TRUE;
}

std::pair<long, int> UsbfsDevice::handle(UMockdevIoctlClient* client) {
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    const gulong request = umockdev_ioctl_client_get_request(client);
    // Reaping still works after a disconnect, so libusb can collect what was in flight.
    if (request == USBDEVFS_REAPURBNDELAY || request == USBDEVFS_REAPURB) return reap(arg);
    // After a disconnect nothing is waiting, so this answers EINVAL rather than ENODEV.
    if (request == USBDEVFS_DISCARDURB) return discard(arg);
    if (gone_) return fail(ENODEV);
    switch (request) {
        case USBDEVFS_GET_CAPABILITIES: {
            auto caps = resolve(arg, 0, sizeof(uint32_t));
            if (!caps) return fail(EFAULT);
            write(caps.get(), 0, kCapabilities);
            return ok();
        }
        case USBDEVFS_CLAIMINTERFACE:
        case USBDEVFS_DISCONNECT_CLAIM:
            // EBUSY is what a client sees when something else holds the interface.
            return setup_.claimFails ? fail(EBUSY) : ok();
        case USBDEVFS_GETDRIVER:
            return fail(ENODATA);  // no kernel driver is bound to the instrument
        case USBDEVFS_SUBMITURB:
            return submit(arg);
        case USBDEVFS_GET_SPEED:
            return {kHighSpeed, 0};
        // Accepted without any effect on the model.
        case USBDEVFS_RELEASEINTERFACE:
        case USBDEVFS_SETINTERFACE:
        case USBDEVFS_SETCONFIGURATION:
        case USBDEVFS_CLEAR_HALT:
        case USBDEVFS_RESETEP:
        case USBDEVFS_RESET:
        case USBDEVFS_IOCTL:  // reconnecting a kernel driver: there is none to reconnect
            return ok();
        default:
            // The usual answer for an ioctl a driver does not know.
            return fail(ENOTTY);
    }
}

std::pair<long, int> UsbfsDevice::submit(UMockdevIoctlData* arg) {
    Urb urb;
    urb.urb = resolve(arg, 0, sizeof(usbdevfs_urb));
    if (!urb.urb) return fail(EFAULT);
    const auto* request = reinterpret_cast<const usbdevfs_urb*>(urb.urb->data);
    const uint8_t endpoint = request->endpoint;
    const int length = request->buffer_length;
    if (request->type == USBDEVFS_URB_TYPE_CONTROL && endpoint == 0) return control(std::move(urb), length);
    if (request->type != USBDEVFS_URB_TYPE_BULK || !knownEndpoint(endpoint) || length < 0)
        return fail(EINVAL);
    if (length > 0) {
        urb.buffer = resolve(urb.urb.get(), offsetof(usbdevfs_urb, buffer), static_cast<std::size_t>(length));
        if (!urb.buffer) return fail(EFAULT);
    }
    // Data written into the buffer now reaches the client when this ioctl completes.
    std::span<uint8_t> bytes = urb.buffer
                                   ? std::span<uint8_t>(urb.buffer->data, static_cast<std::size_t>(length))
                                   : std::span<uint8_t>();
    const bool in = (endpoint & usb::kEndpointDirIn) != 0;
    WireTransfer seen{endpoint,
                      in ? std::vector<uint8_t>{} : std::vector<uint8_t>(bytes.begin(), bytes.end()), false};
    const auto moved = model_.transfer(endpoint, bytes);
    if (moved) {
        seen.ok = true;
        if (in) seen.bytes.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(*moved));
        if (setup_.recordWire) wire_.push_back(std::move(seen));
        const Nanos completes = in ? scheduleIn(*moved) : scheduleOut(*moved);
        complete(std::move(urb), 0, static_cast<int>(*moved), completes);
        return ok();
    }
    if (setup_.recordWire) wire_.push_back(std::move(seen));
    if (!model_.present()) {
        // Pulled off the bus mid-transfer: the host controller flushes the URB.
        complete(std::move(urb), -ESHUTDOWN, 0, completeNow());
        markGone();
    } else if (in && model_.faults().failTransfer != model_.transferCount()) {
        // Nothing to say: the device NAKs until the host gives up and discards the URB.
        waiting_.push_back(std::move(urb));
    } else {
        // A stall: one handshake in place of the first packet.
        complete(std::move(urb), -EPIPE, 0, in ? scheduleIn(0) : scheduleOut(0));
    }
    return ok();
}

std::pair<long, int> UsbfsDevice::control(Urb urb, int length) {
    constexpr int kSetupBytes = 8;
    constexpr uint8_t kGetDescriptor = 6;
    constexpr uint8_t kStringDescriptor = 3;
    if (length < kSetupBytes) return fail(EINVAL);
    urb.buffer = resolve(urb.urb.get(), offsetof(usbdevfs_urb, buffer), static_cast<std::size_t>(length));
    if (!urb.buffer) return fail(EFAULT);
    uint8_t* bytes = urb.buffer->data;
    const bool getString = bytes[0] == 0x80 && bytes[1] == kGetDescriptor && bytes[3] == kStringDescriptor;
    std::vector<uint8_t> descriptor;
    if (getString && bytes[2] == 0) {
        descriptor = {4, kStringDescriptor, 0x09, 0x04};  // one language: US English
    } else if (getString && bytes[2] == kSerialIndex && !setup_.serial.empty()) {
        // UTF-16LE of an ASCII serial, at most what the one-byte length holds.
        const std::size_t chars = std::min<std::size_t>(setup_.serial.size(), 126);
        descriptor = {static_cast<uint8_t>(2 + 2 * chars), kStringDescriptor};
        for (std::size_t i = 0; i < chars; ++i)
            descriptor.insert(descriptor.end(), {static_cast<uint8_t>(setup_.serial[i]), 0});
    } else {
        complete(std::move(urb), -EPIPE, 0, completeNow());
        return ok();
    }
    const std::size_t asked = static_cast<std::size_t>(bytes[6] | (bytes[7] << 8));
    const std::size_t moved =
        std::min({descriptor.size(), asked, static_cast<std::size_t>(length - kSetupBytes)});
    std::copy_n(descriptor.begin(), moved, bytes + kSetupBytes);
    complete(std::move(urb), 0, static_cast<int>(moved), completeNow());
    return ok();
}

// Notes when the reply can be fetched. On a fresh bus with 20 µs turnaround, a one-packet request
// ends at 9,615 ns, the reply is ready at 29,615 ns and the next IN transfer starts in slot 4, at
// 38,461 ns.
Nanos UsbfsDevice::scheduleOut(std::size_t bytes) {
    if (!timing_) return Nanos{0};
    const Scheduled s = timing_->schedule(bytes);
    replyReady_ = s.wireEnd + timing_->turnaround();
    return s.completes;
}

// The ready time stays until the next OUT transfer, so several IN transfers may follow one
// request.
Nanos UsbfsDevice::scheduleIn(std::size_t bytes) {
    return timing_ ? timing_->schedule(bytes, replyReady_).completes : Nanos{0};
}

Nanos UsbfsDevice::completeNow() const {
    return timing_ ? timing_->completeNow() : Nanos{0};
}

// The single way into the reap queue, so that the node's readiness keeps up with it. The caller
// holds the mutex.
void UsbfsDevice::complete(Urb urb, int status, int actualLength, Nanos completes) {
    urb.status = status;
    urb.actualLength = actualLength;
    urb.completes = completes;
    reapable_.push_back(std::move(urb));
    updateReadiness();
}

// Hands back the oldest completed URB and never blocks, whichever of the two reap requests was
// made.
std::pair<long, int> UsbfsDevice::reap(UMockdevIoctlData* arg) {
    if (reapable_.empty()) {
        // Tells the model that the host is now asleep, so that its next take may move the clock to
        // the next completion.
        if (timing_) timing_->idle();
        // ENODEV comes only once the queue is empty; until then a client can still collect its
        // URBs from a vanished device.
        return fail(gone_ ? ENODEV : EAGAIN);
    }
    // On the timing model a completion is not seen before its microframe boundary.
    if (timing_ && !timing_->take(reapable_.front().completes)) return fail(EAGAIN);
    auto pointer = resolve(arg, 0, sizeof(void*));
    if (!pointer) return fail(EFAULT);
    // Taken off the queue only after the client's pointer resolved, so that a failure leaves it
    // there to be reaped later.
    Urb urb = std::move(reapable_.front());
    reapable_.pop_front();
    write(urb.urb.get(), offsetof(usbdevfs_urb, status), urb.status);
    write(urb.urb.get(), offsetof(usbdevfs_urb, actual_length), urb.actualLength);
    // The client recognises its transfer by the address of the URB it submitted.
    umockdev_ioctl_data_set_ptr(pointer.get(), 0, urb.urb.get());
    updateReadiness();
    return ok();
}

std::pair<long, int> UsbfsDevice::discard(UMockdevIoctlData* arg) {
    // The argument is the client's own URB address, not a pointer to resolve.
    gulong address = 0;
    // Copies no more than the client passed; bytes not supplied stay zero.
    std::copy_n(arg->data, std::min<std::size_t>(sizeof address, static_cast<std::size_t>(arg->data_len)),
                reinterpret_cast<uint8_t*>(&address));
    // Only unanswered URBs can be discarded. One that has already completed gives EINVAL and is
    // reaped as usual.
    const auto it = std::find_if(waiting_.begin(), waiting_.end(),
                                 [&](const Urb& u) { return u.urb->client_addr == address; });
    if (it == waiting_.end()) return fail(EINVAL);
    Urb urb = std::move(*it);
    waiting_.erase(it);
    // libusb reports a discarded URB after a timeout as timed out
    complete(std::move(urb), -ENOENT, 0, completeNow());
    return ok();
}

// The caller holds the mutex. Waiting URBs are completed in the order they were submitted, and a
// second call does nothing.
void UsbfsDevice::markGone() {
    if (gone_) return;
    gone_ = true;
    while (!waiting_.empty()) {
        Urb urb = std::move(waiting_.front());
        waiting_.pop_front();
        complete(std::move(urb), -ESHUTDOWN, 0, completeNow());
    }
    updateReadiness();
}

// The node's state is signalled through the FIFO: full means not writable and nothing to reap,
// empty means writable, which wakes a client polling for output.
void UsbfsDevice::updateReadiness() {
    if (fifo_ < 0) return;
    std::array<char, 4096> chunk{};
    if (reapable_.empty()) {
        while (::write(fifo_, chunk.data(), chunk.size()) > 0) {
        }
        // A non-blocking write of up to PIPE_BUF bytes goes in whole or not at all, so single
        // bytes fill what is left after the last full chunk.
        while (::write(fifo_, chunk.data(), 1) > 0) {
        }
    } else {
        while (::read(fifo_, chunk.data(), chunk.size()) > 0) {
        }
    }
}

}  // namespace vantix::usbbus
