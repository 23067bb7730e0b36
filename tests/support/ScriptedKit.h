// SPDX-License-Identifier: MIT
// A USB kit the tests script: which devices are present, what fails, what replies hold.
// It records every transfer so tests can check frames, endpoints and timeouts.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <span>
#include <vector>

#include "common/VantixKit.h"

namespace vantix::test {

// One transfer: OUT carries the bytes sent, IN the bytes delivered.
struct Transfer {
    uint8_t endpoint = 0;
    std::vector<uint8_t> data;
    uint32_t timeoutMs = 0;
    bool operator==(const Transfer&) const = default;
};

// Arguments of one registerDevice call.
struct Registration {
    uint32_t uniqueId = 0;
    int32_t configIndex = -1;
    int32_t interfaceNumber = -1;
    int32_t altSetting = -1;
};

// Installs itself as the library's kit for its lifetime; one instance at a time.
class ScriptedKit {
public:
    // Default bus: one device, vendor 0x0BCD, product 8; kit version 1000.
    ScriptedKit();
    // Closes any open device (USB_Close) and uninstalls the kit.
    ~ScriptedKit();
    ScriptedKit(const ScriptedKit&) = delete;
    ScriptedKit& operator=(const ScriptedKit&) = delete;

    std::vector<VantixKitDevice> devices;
    // What describeDevice tells of devices[i]; a device past the end is one it cannot describe.
    std::vector<VantixKitDeviceInfo> descriptions;
    uint32_t version = 1000;
    bool failOpenDriver = false;  // openDriver returns NULL
    bool failRegister = false;    // registerDevice returns 0
    // Optional: decides openDriver call number n (0-based); false makes that call return NULL.
    std::function<bool(int call)> allowOpenDriver;
    // Answers each IN transfer with the command word of the last request and the reply buffer;
    // returns the number of bytes delivered (fewer than asked is a short reply), or -1 to fail the
    // transfer. Unset: delivers nothing.
    std::function<int(uint16_t request, std::span<uint8_t> reply)> replier;
    // Optional: sees each OUT transfer; return false to fail it.
    std::function<bool(const Transfer&)> writer;
    // Bytes each accepted OUT transfer reports as not sent (a short write).
    uint32_t writeShortBy = 0;

    // Virtual time: a failed transfer is taken to be one that timed out, so it ends its full
    // time-out after it started (a queued one after its submission, as queued time-outs run
    // side by side); everything else takes no time.
    uint64_t elapsedMs = 0;

    std::vector<Transfer> transfers;          // every transfer, in order (failed ones included)
    std::vector<Registration> registrations;  // every registerDevice call
    int openDriverCalls = 0;                  // openDriver calls, failed ones included
    int unregisterCalls = 0;
    // Kit calls made with a driver handle that is not open or a device that is not registered.
    int misuse = 0;

    int openDriverHandles() const { return static_cast<int>(openDrivers_.size()); }
    int registeredDevices() const { return static_cast<int>(registered_.size()); }
    // Command words of the OUT transfers, in order.
    std::vector<uint16_t> commandWords() const;
    // The transfers on one endpoint, in order.
    std::vector<Transfer> transfersOn(uint8_t endpoint) const;
    // Make every reply deliver these bytes (truncated to the size asked for).
    void replyWith(std::vector<uint8_t> bytes);

    // Offer queued transfers from now on: each is carried out (and recorded) when it is reaped,
    // as late as a kit may, so a buffer released too early or a transfer never reaped shows.
    void offerQueue();
    bool refuseSubmits = false;  // submitTransfer returns 0, as for a device that has gone
    int submitted = 0;           // queued transfers started
    int maxInFlight = 0;         // the most queued transfers in flight at once
    int inFlight() const { return static_cast<int>(queued_.size()); }

    // The kit table; the constructor installs it.
    static const VantixKit* table();

private:
    struct Queued {
        void* driver;
        uint32_t device;
        uint8_t endpoint;
        void* buffer;
        uint32_t byteCount;
        uint32_t timeoutMs;
        uint64_t submittedMs;
    };
    // Carry out one transfer and record it; 0 or -1 as the kit's transfer answers.
    int32_t carryOut(void* driver, uint32_t device, uint8_t endpoint, void* buffer, uint32_t byteCount,
                     uint32_t timeoutMs, uint32_t* moved);
    static const VantixKit* queuedTable();
    static ScriptedKit* current_;
    std::map<uint32_t, Queued> queued_;
    uint32_t lastTicket_ = 0;
    std::set<uintptr_t> openDrivers_;
    std::set<uint32_t> registered_;
    uintptr_t nextDriver_ = 0x1000;
    uint32_t nextDevice_ = 1;
    uint16_t lastRequest_ = 0;

    static void* openDriver();
    static uint32_t driverVersion(void* driver);
    static int32_t scanDevices(void* driver, uint16_t vendorId, uint16_t productId, VantixKitDevice* found,
                               int32_t capacity);
    static uint32_t registerDevice(void* driver, uint32_t uniqueId, int32_t configIndex,
                                   int32_t interfaceNumber, int32_t altSetting);
    static int32_t transfer(void* driver, uint32_t device, uint8_t endpoint, void* buffer, uint32_t byteCount,
                            uint32_t timeoutMs, uint32_t* moved);
    static void unregisterDevice(void* driver, uint32_t device);
    static void closeDriver(void* driver);
    static uint32_t submitTransfer(void* driver, uint32_t device, uint8_t endpoint, void* buffer,
                                   uint32_t byteCount, uint32_t timeoutMs);
    static int32_t reapTransfer(void* driver, uint32_t ticket, uint32_t* moved);
    static int32_t describeDevice(void* driver, uint32_t uniqueId, VantixKitDeviceInfo* info);
    bool driverOpen(void* driver);
};

}  // namespace vantix::test
