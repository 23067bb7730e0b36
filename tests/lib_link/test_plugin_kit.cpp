// SPDX-License-Identifier: MIT
// A tiny kit plug-in: one instrument of product 3 at 3.9, serial "K42"; built good, with a wrong ABI,
// as a kit of ABI 2 and without its entry.
#include "common/VantixKit.h"

#ifndef TEST_KIT_ABI
#define TEST_KIT_ABI VANTIX_KIT_ABI
#endif

namespace {

int openHandles = 0;
int registered = 0;
int transfers = 0;
int describes = 0;

void* openDriver() {
    ++openHandles;
    return &openHandles;
}
uint32_t driverVersion(void*) {
    return 500;
}
int32_t scanDevices(void*, uint16_t vendorId, uint16_t, VantixKitDevice* found, int32_t capacity) {
    if (capacity > 0) found[0] = VantixKitDevice{42, vendorId, 3};
    return 1;
}
uint32_t registerDevice(void*, uint32_t uniqueId, int32_t, int32_t, int32_t) {
    if (uniqueId != 42) return 0;
    ++registered;
    return 7;
}
int32_t transfer(void*, uint32_t device, uint8_t, void*, uint32_t byteCount, uint32_t, uint32_t* moved) {
    ++transfers;
    *moved = byteCount;
    return device == 7 ? 0 : -1;
}
void unregisterDevice(void*, uint32_t) {
    --registered;
}
void closeDriver(void*) {
    --openHandles;
}
// A kit of ABI 2 has no such entry: the library must not even look at where it would be.
int32_t describeDevice(void*, uint32_t uniqueId, VantixKitDeviceInfo* info) {
    ++describes;
    if (uniqueId != 42) return -1;
    *info = VantixKitDeviceInfo{3, 9, VANTIX_KIT_FREE, "K42"};
    return 0;
}

[[maybe_unused]] const VantixKit kit{TEST_KIT_ABI,    &openDriver, &driverVersion,    &scanDevices,
                                     &registerDevice, &transfer,   &unregisterDevice, &closeDriver,
                                     nullptr,         nullptr,     &describeDevice};

}  // namespace

#ifndef TEST_KIT_NO_ENTRY
extern "C" __attribute__((visibility("default"))) const VantixKit* VantixKitEntry(void) {
    return &kit;
}
#endif

// What the plug-in holds: 0 open driver handles, 1 registered devices, 2 transfers made,
// 3 describeDevice calls.
extern "C" __attribute__((visibility("default"))) int TestKitState(int which) {
    const int states[] = {openHandles, registered, transfers, describes};
    return which >= 0 && which < 4 ? states[which] : -1;
}
