// SPDX-License-Identifier: MIT
// Helpers shared by the benchmark programs.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "common/VantixKit.h"
#include "common/protocol/Status.h"
#include "common/protocol/UsbLink.h"

namespace vantix::bench {

// The fastest of runs calls of f, in seconds (for ratios measured inside one benchmark).
template <class F>
double bestSeconds(F&& f, int runs) {
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        benchmark::ClobberMemory();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

// Transfers made through nullKit() since the counter was last reset.
inline uint64_t nullKitTransfers = 0;

// A kit with one type-8 device whose transfers complete at once, so the library's own cost
// shows; reads answer nSTATUS and CONF_DONE so downloads run through.
inline const VantixKit* nullKit() {
    static int token = 0;
    static const VantixKit kit{
        VANTIX_KIT_ABI,
        [] { return static_cast<void*>(&token); },
        [](void*) { return 1000u; },
        [](void*, uint16_t vendorId, uint16_t, VantixKitDevice* found, int32_t capacity) {
            if (capacity > 0) found[0] = VantixKitDevice{1, vendorId, 8};
            return 1;
        },
        [](void*, uint32_t, int32_t, int32_t, int32_t) { return 1u; },
        [](void*, uint32_t, uint8_t endpoint, void* buffer, uint32_t count, uint32_t, uint32_t* moved) {
            ++nullKitTransfers;
            *moved = count;
            if ((endpoint & usb::kEndpointDirIn) != 0 && count > 0) {
                static_cast<uint8_t*>(buffer)[0] = status::kConfNStatus | status::kConfDone;
            }
            return 0;
        },
        [](void*, uint32_t) {},
        [](void*) {},
        nullptr,
        nullptr,
        nullptr,
    };
    return &kit;
}

}  // namespace vantix::bench
