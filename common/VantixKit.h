// SPDX-License-Identifier: MIT
/* The USB access kit: the host operations the library needs, as a plug-in table.
 * The library has a built-in kit on libusb-1.0; a shared object that exports
 * VantixKitEntry and is named by the environment variable VANTIX_KIT replaces it. */
#ifndef VANTIX_KIT_H
#define VANTIX_KIT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 3 added describeDevice at the end of the table; the library still loads kits of ABI 2. */
#define VANTIX_KIT_ABI 3

typedef struct VantixKitDevice {
    uint32_t uniqueId;
    uint16_t vendorId;
    uint16_t productId;
} VantixKitDevice;

/* describeDevice's busy values. */
#define VANTIX_KIT_FREE 0    /* nothing else holds the device */
#define VANTIX_KIT_BUSY 1    /* another program (or handle) has claimed it */
#define VANTIX_KIT_UNKNOWN 2 /* the kit cannot tell, e.g. the device cannot be opened to ask */

/* Where a device sits and what it calls itself, for choosing one of several. */
typedef struct VantixKitDeviceInfo {
    uint16_t bus;     /* bus number; 0 = unknown */
    uint16_t address; /* address on the bus; 0 = unknown */
    uint32_t busy;    /* VANTIX_KIT_FREE, VANTIX_KIT_BUSY or VANTIX_KIT_UNKNOWN */
    char serial[128]; /* serial number, NUL-terminated; empty when it has none or it cannot be read */
} VantixKitDeviceInfo;

typedef struct VantixKit {
    uint32_t abi;              /* VANTIX_KIT_ABI */
    void* (*openDriver)(void); /* new driver handle; NULL = cannot open */
    uint32_t (*driverVersion)(void* driver);
    int32_t (*scanDevices)(void* driver, uint16_t vendorId, uint16_t productId /* 0 = any */,
                           VantixKitDevice* found, int32_t capacity);
    /* number of matching devices in the kit's order; only the first `capacity` are written; negative on
     * failure */
    uint32_t (*registerDevice)(void* driver, uint32_t uniqueId, int32_t configIndex, int32_t interfaceNumber,
                               int32_t altSetting); /* device handle; 0 = failure */
    int32_t (*transfer)(void* driver, uint32_t device, uint8_t endpoint, void* buffer, uint32_t byteCount,
                        uint32_t timeoutMs, uint32_t* moved);
    /* 0 = the transfer ended normally and *moved holds the bytes it carried, which an IN transfer
     * may leave short of byteCount; non-zero = it failed. Direction = bit 7 of endpoint;
     * timeoutMs 0 = no limit */
    void (*unregisterDevice)(void* driver, uint32_t device);
    void (*closeDriver)(void* driver);

    /* Queued transfers, optional: both NULL when the kit has none (every transfer then goes
     * through `transfer`). submitTransfer starts a transfer and returns at once with a ticket,
     * 0 = it could not be started (a failed transfer); the buffer stays the caller's, untouched
     * by it until the ticket is reaped. reapTransfer waits for the ticket's transfer to end and
     * answers as `transfer` does. Every ticket is reaped once, on the driver handle that submitted
     * it; transfers to one endpoint go on the wire in the order submitted. A kit may carry out
     * each transfer at submission. */
    uint32_t (*submitTransfer)(void* driver, uint32_t device, uint8_t endpoint, void* buffer,
                               uint32_t byteCount, uint32_t timeoutMs);
    int32_t (*reapTransfer)(void* driver, uint32_t ticket, uint32_t* moved);

    /* ABI 3 and later (a kit of ABI 2 ends before it), optional: NULL when the kit cannot tell.
     * Fills info for a device scanDevices listed; 0 = filled, non-zero = no such device. */
    int32_t (*describeDevice)(void* driver, uint32_t uniqueId, VantixKitDeviceInfo* info);
} VantixKit;

/* Exported by a kit plug-in (a shared object). */
const VantixKit* VantixKitEntry(void);
typedef const VantixKit* (*VantixKitEntryFn)(void);

#ifdef __cplusplus
}
#endif

#endif /* VANTIX_KIT_H */
