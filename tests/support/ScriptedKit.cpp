// SPDX-License-Identifier: MIT
// The scripted kit's table: each entry forwards to the one installed instance.
#include "tests/support/ScriptedKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "common/VantixLibIF.h"
#include "lib/Kit.h"

namespace vantix::test {

// The table's entries are static functions, so they reach the scripted state through this pointer.
// They may be called only while a ScriptedKit is alive.
ScriptedKit* ScriptedKit::current_ = nullptr;

ScriptedKit::ScriptedKit() {
    EXPECT_EQ(current_, nullptr) << "one ScriptedKit at a time";
    devices.push_back(VantixKitDevice{0x00010001u, 0x0BCD, 8});
    // Set before the table is installed, so an entry reached through it already has its instance.
    current_ = this;
    setKitForTesting(table());
}

ScriptedKit::~ScriptedKit() {
    // Runs while the table and current_ are still in place, because kit calls made during the
    // close need both.
    USB_Close();
    setKitForTesting(nullptr);
    current_ = nullptr;
}

const VantixKit* ScriptedKit::table() {
    static const VantixKit kit{VANTIX_KIT_ABI,  &openDriver, &driverVersion,    &scanDevices,
                               &registerDevice, &transfer,   &unregisterDevice, &closeDriver,
                               nullptr,         nullptr,     &describeDevice};
    return &kit;
}

const VantixKit* ScriptedKit::queuedTable() {
    static const VantixKit kit{VANTIX_KIT_ABI,  &openDriver,   &driverVersion,    &scanDevices,
                               &registerDevice, &transfer,     &unregisterDevice, &closeDriver,
                               &submitTransfer, &reapTransfer, &describeDevice};
    return &kit;
}

void ScriptedKit::offerQueue() {
    setKitForTesting(queuedTable());
}

std::vector<uint16_t> ScriptedKit::commandWords() const {
    std::vector<uint16_t> words;
    for (const Transfer& t : transfers) {
        // Bit 7 of a USB endpoint address marks a read, so only writes are taken. The word is
        // little-endian: bytes 0x34 0x12 give 0x1234. Refused writes are included, as carryOut()
        // records them too.
        if ((t.endpoint & 0x80) == 0 && t.data.size() >= 2) {
            words.push_back(static_cast<uint16_t>(t.data[0] | (t.data[1] << 8)));
        }
    }
    return words;
}

std::vector<Transfer> ScriptedKit::transfersOn(uint8_t endpoint) const {
    std::vector<Transfer> on;
    std::copy_if(transfers.begin(), transfers.end(), std::back_inserter(on),
                 [endpoint](const Transfer& t) { return t.endpoint == endpoint; });
    return on;
}

// Every later read gets these same bytes, whatever was requested, cut to the reader's buffer: 8
// bytes answer a 4-byte read with the first 4.
void ScriptedKit::replyWith(std::vector<uint8_t> bytes) {
    replier = [bytes = std::move(bytes)](uint16_t, std::span<uint8_t> reply) {
        const size_t n = std::min(bytes.size(), reply.size());
        std::copy_n(bytes.begin(), n, reply.begin());
        return static_cast<int>(n);
    };
}

bool ScriptedKit::driverOpen(void* driver) {
    if (openDrivers_.count(reinterpret_cast<uintptr_t>(driver))) return true;
    ++misuse;
    return false;
}

void* ScriptedKit::openDriver() {
    ScriptedKit& self = *current_;
    // Counts from 0 and includes refused attempts, so allowOpenDriver can pick out one particular
    // attempt.
    const int call = self.openDriverCalls++;
    if (self.failOpenDriver || (self.allowOpenDriver && !self.allowOpenDriver(call))) return nullptr;
    // A running number cast to a pointer, not an address. A closed handle's number is not issued
    // again, so driverOpen() notices its use.
    const uintptr_t handle = self.nextDriver_++;
    self.openDrivers_.insert(handle);
    return reinterpret_cast<void*>(handle);
}

uint32_t ScriptedKit::driverVersion(void* driver) {
    ScriptedKit& self = *current_;
    self.driverOpen(driver);
    return self.version;
}

int32_t ScriptedKit::scanDevices(void* driver, uint16_t vendorId, uint16_t productId, VantixKitDevice* found,
                                 int32_t capacity) {
    ScriptedKit& self = *current_;
    if (!self.driverOpen(driver)) return -1;
    int32_t count = 0;
    for (const VantixKitDevice& d : self.devices) {
        if (d.vendorId != vendorId || (productId != 0 && d.productId != productId)) continue;
        // Only the first capacity matches are written, but all are counted: 3 matches with a
        // capacity of 2 fill 2 entries and return 3.
        if (count < capacity) found[count] = d;
        ++count;
    }
    return count;
}

int32_t ScriptedKit::describeDevice(void* driver, uint32_t uniqueId, VantixKitDeviceInfo* info) {
    ScriptedKit& self = *current_;
    if (!self.driverOpen(driver)) return -1;
    for (std::size_t i = 0; i < self.devices.size() && i < self.descriptions.size(); ++i) {
        if (self.devices[i].uniqueId != uniqueId) continue;
        *info = self.descriptions[i];
        return 0;
    }
    return -1;
}

uint32_t ScriptedKit::registerDevice(void* driver, uint32_t uniqueId, int32_t configIndex,
                                     int32_t interfaceNumber, int32_t altSetting) {
    ScriptedKit& self = *current_;
    // Recorded before the checks, so refused registrations are listed as well.
    self.registrations.push_back(Registration{uniqueId, configIndex, interfaceNumber, altSetting});
    if (!self.driverOpen(driver) || self.failRegister) return 0;
    const bool present = std::any_of(self.devices.begin(), self.devices.end(),
                                     [uniqueId](const VantixKitDevice& d) { return d.uniqueId == uniqueId; });
    if (!present) return 0;
    const uint32_t device = self.nextDevice_++;
    self.registered_.insert(device);
    return device;
}

// Does the work of both transfer() and reapTransfer(), and records the transfer whether or not it
// succeeds. The clock is left to those callers, because a timeout costs them different amounts of
// time.
int32_t ScriptedKit::carryOut(void* driver, uint32_t device, uint8_t endpoint, void* buffer,
                              uint32_t byteCount, uint32_t timeoutMs, uint32_t* moved) {
    *moved = 0;
    bool valid = driverOpen(driver);
    if (registered_.count(device) == 0) {
        ++misuse;
        valid = false;
    }
    auto* bytes = static_cast<uint8_t*>(buffer);
    Transfer t{endpoint, {}, timeoutMs};
    if (endpoint & 0x80) {
        int delivered = 0;
        // The replier is given the first word of the latest write of two bytes or more, which ties
        // a read to its command. Without a replier the read succeeds with 0 bytes; a negative
        // answer fails it.
        if (valid && replier) delivered = replier(lastRequest_, std::span<uint8_t>(bytes, byteCount));
        if (delivered > 0) t.data.assign(bytes, bytes + std::min<uint32_t>(delivered, byteCount));
        transfers.push_back(std::move(t));
        if (!valid || delivered < 0) return -1;
        *moved = std::min<uint32_t>(static_cast<uint32_t>(delivered), byteCount);
        return 0;
    }
    t.data.assign(bytes, bytes + byteCount);
    if (byteCount >= 2) lastRequest_ = static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
    const bool accepted = valid && (!writer || writer(t));
    transfers.push_back(std::move(t));
    // A refused write moves nothing. An accepted one can still fall short: with writeShortBy at 3,
    // 10 bytes report 7, and the min keeps the unsigned subtraction from wrapping.
    if (!accepted) return -1;
    *moved = byteCount - std::min(byteCount, writeShortBy);
    return 0;
}

int32_t ScriptedKit::transfer(void* driver, uint32_t device, uint8_t endpoint, void* buffer,
                              uint32_t byteCount, uint32_t timeoutMs, uint32_t* moved) {
    ScriptedKit& self = *current_;
    const int32_t result = self.carryOut(driver, device, endpoint, buffer, byteCount, timeoutMs, moved);
    // A failed blocking transfer costs its whole timeout on the scripted clock, so two failures of
    // 100 ms add 200.
    if (result != 0) self.elapsedMs += timeoutMs;
    return result;
}

uint32_t ScriptedKit::submitTransfer(void* driver, uint32_t device, uint8_t endpoint, void* buffer,
                                     uint32_t byteCount, uint32_t timeoutMs) {
    ScriptedKit& self = *current_;
    if (!self.driverOpen(driver) || self.refuseSubmits) return 0;
    ++self.submitted;
    // Nothing is moved yet: carryOut() uses the buffer only when the ticket is reaped, so it must
    // live until then. Returning 0 means refused, so the ticket is incremented before use.
    self.queued_[++self.lastTicket_] =
        Queued{driver, device, endpoint, buffer, byteCount, timeoutMs, self.elapsedMs};
    self.maxInFlight = std::max(self.maxInFlight, self.inFlight());
    return self.lastTicket_;
}

int32_t ScriptedKit::reapTransfer(void* driver, uint32_t ticket, uint32_t* moved) {
    ScriptedKit& self = *current_;
    *moved = 0;
    const auto it = self.queued_.find(ticket);
    // A transfer must be reaped through the driver handle that submitted it. Another handle counts
    // as misuse and leaves it queued.
    if (it == self.queued_.end() || it->second.driver != driver) {
        ++self.misuse;
        return -1;
    }
    const Queued q = it->second;
    self.queued_.erase(it);
    const int32_t result =
        self.carryOut(q.driver, q.device, q.endpoint, q.buffer, q.byteCount, q.timeoutMs, moved);
    // Queued timeouts run side by side from their submission: two 100 ms transfers submitted at 0
    // that both fail end at 100, not 200. The max keeps the clock from going back.
    if (result != 0) self.elapsedMs = std::max(self.elapsedMs, q.submittedMs + q.timeoutMs);
    return result;
}

void ScriptedKit::unregisterDevice(void* driver, uint32_t device) {
    ScriptedKit& self = *current_;
    ++self.unregisterCalls;
    self.driverOpen(driver);
    // A second unregister of the same device finds nothing to erase and counts as misuse.
    if (self.registered_.erase(device) == 0) ++self.misuse;
}

void ScriptedKit::closeDriver(void* driver) {
    ScriptedKit& self = *current_;
    // A handle closed with transfers of its own still queued is a transfer left in flight.
    for (const auto& [ticket, q] : self.queued_)
        if (q.driver == driver) ++self.misuse;
    if (self.openDrivers_.erase(reinterpret_cast<uintptr_t>(driver)) == 0) ++self.misuse;
}

}  // namespace vantix::test
