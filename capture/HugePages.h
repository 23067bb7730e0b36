// SPDX-License-Identifier: MIT
// Large sample buffers on huge pages. Every 4 KiB page is faulted in on first touch, and under a
// hypervisor a fault costs tens of microseconds: 100 MB of samples took a second just to zero,
// longer than inflating them. Backed by 2 MiB pages it takes a few tens of milliseconds.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vantix::capture {

// Reserve room for n elements in an empty vector, asking for huge pages first when it is large.
// Only address space is taken: memory comes as the vector is resized into it.
template <typename T>
void reserveOnHugePages(std::vector<T>& v, std::size_t n) {
    v.reserve(n);
#ifdef MADV_HUGEPAGE
    constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
    const auto start = reinterpret_cast<std::uintptr_t>(v.data());
    const std::uintptr_t first = (start + kHuge - 1) & ~(kHuge - 1);
    const std::uintptr_t last = (start + n * sizeof(T)) & ~(kHuge - 1);
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
}

// Resize an empty vector to n value-initialised elements, on huge pages when it is large. Without
// them (not Linux, disabled, none free) it is an ordinary resize.
template <typename T>
void resizeOnHugePages(std::vector<T>& v, std::size_t n) {
    reserveOnHugePages(v, n);
    v.resize(n);
}

}  // namespace vantix::capture
