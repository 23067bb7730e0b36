// SPDX-License-Identifier: MIT
#include "virtual/Time.h"

namespace vantix::virt {

// Computes the device's time as an accumulated offset, to which real mode alone adds the steady
// time since construction.
Clock::Clock(ClockMode mode, Nanos step)
    : mode_(mode), step_(step), origin_(std::chrono::steady_clock::now()) {}

Nanos Clock::now() const {
    if (mode_ != ClockMode::Real) return offset_;
    return std::chrono::duration_cast<Nanos>(std::chrono::steady_clock::now() - origin_) + offset_;
}

}  // namespace vantix::virt
