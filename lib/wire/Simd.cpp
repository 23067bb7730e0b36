// SPDX-License-Identifier: MIT
#include "lib/wire/Simd.h"

#include <atomic>

namespace vantix::wire {
namespace {
#ifdef VANTIX_SSE2
// Keeps a process-wide switch between vector and scalar paths; relaxed atomics are enough because
// the flag publishes no other data.
std::atomic<bool> gSimd{true};
#else
std::atomic<bool> gSimd{false};
#endif
}  // namespace

bool simdEnabled() {
    return gSimd.load(std::memory_order_relaxed);
}

void setSimdEnabled(bool on) {
#ifdef VANTIX_SSE2
    gSimd.store(on, std::memory_order_relaxed);
#else
    (void)on;
#endif
}

}  // namespace vantix::wire
