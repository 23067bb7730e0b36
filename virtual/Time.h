// SPDX-License-Identifier: MIT
// The device's notion of time: a clock that runs in real time, by hand, or by status reads.
#pragma once

#include <chrono>
#include <cstdint>

namespace vantix::virt {

using Nanos = std::chrono::nanoseconds;

enum class ClockMode : uint8_t {
    Real,    // wall-clock time since the device appeared
    Manual,  // stands still until advanced
    Step,    // advances by a fixed step at every status read (command 48)
};

// Time as the device sees it; every mode can also be pushed forward by hand.
class Clock {
public:
    explicit Clock(ClockMode mode = ClockMode::Real, Nanos step = Nanos{0});

    Nanos now() const;
    // Move time forward (all modes).
    void advance(Nanos by) { offset_ += by; }
    // Note one status read; a step clock moves on by its step.
    void statusRead() {
        if (mode_ == ClockMode::Step) offset_ += step_;
    }
    ClockMode mode() const { return mode_; }

private:
    ClockMode mode_;
    Nanos step_;
    Nanos offset_{0};
    std::chrono::steady_clock::time_point origin_;
};

}  // namespace vantix::virt
