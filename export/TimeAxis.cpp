// SPDX-License-Identifier: MIT
// The time axis: a sample period as an exact fraction of a second, and the VCD unit that counts it.
#include <numeric>
#include <string>

#include "export/ExportDetail.h"
#include "units/Units.h"

namespace vantix::exporter::detail {
namespace {

// Period division in 128 bits: periods come as nanoseconds up to 2^63 or rates down to 1 Hz, and
// the finest unit is 10^-15 s.
__extension__ using Wide = unsigned __int128;

constexpr int kCoarsest = 2;                   // 100 s
constexpr int kFinest = -15;                   // 1 fs
constexpr uint64_t kMinTicksPerSample = 1000;  // for a rounded axis: a tick is at most 0.1 % of a period

Wide power10(int n) {
    Wide p = 1;
    while (n-- > 0) p *= 10;
    return p;
}

constexpr Wide kU64Max = ~uint64_t{0};

}  // namespace

TimeAxis::TimeAxis(uint64_t num, uint64_t den) : num_(num), den_(den) {
    if (den_ == 0 || num_ == 0) {
        num_ = den_ = 0;
        return;
    }
    const uint64_t g = std::gcd(num_, den_);
    num_ /= g;
    den_ /= g;
    // Ticks per sample in units of 10^e s: (num × 10^-e) / (den × 10^e), one of the powers being 1.
    auto ratio = [this](int e, Wide* a, Wide* b) {
        *a = Wide{num_} * power10(e < 0 ? -e : 0);
        *b = Wide{den_} * power10(e > 0 ? e : 0);
    };
    Wide a, b;
    for (int e = kCoarsest; e >= kFinest; --e) {
        ratio(e, &a, &b);
        if (a % b == 0 && a / b <= kU64Max) {
            exponent_ = e;
            ticksPerSample_ = static_cast<uint64_t>(a / b);
            return;
        }
    }
    exact_ = false;
    exponent_ = kFinest;
    for (int e = kCoarsest; e >= kFinest; --e) {
        ratio(e, &a, &b);
        if (a >= b * kMinTicksPerSample) {
            exponent_ = e;
            break;
        }
    }
}

uint64_t TimeAxis::roundedTicks(int64_t i) const {
    if (!known()) return static_cast<uint64_t>(i);
    const Wide a = Wide{num_} * power10(exponent_ < 0 ? -exponent_ : 0);
    const Wide b = Wide{den_} * power10(exponent_ > 0 ? exponent_ : 0);
    return static_cast<uint64_t>((2 * Wide{static_cast<uint64_t>(i)} * a + b) / (2 * b));
}

bool TimeAxis::fits(int64_t i) const {
    if (!known()) return true;
    const Wide a = Wide{num_} * power10(exponent_ < 0 ? -exponent_ : 0);
    const Wide b = Wide{den_} * power10(exponent_ > 0 ? exponent_ : 0);
    const Wide n = static_cast<uint64_t>(i);
    // Whole nanoseconds or finer: the CSV's time column.
    const int digits = std::max(9, -exponent_);
    const Wide scale = power10(digits + exponent_);
    if (n != 0 && a > (~Wide{0} / 4) / n) return false;
    const Wide ticks = (2 * n * a + b) / (2 * b);
    return ticks <= kU64Max / scale;
}

std::string TimeAxis::unitText() const {
    static constexpr const char* kUnits[] = {"fs", "ps", "ns", "us", "ms", "s"};
    const int group = (exponent_ - kFinest) / 3;  // 0 = fs
    const int digits = (exponent_ - kFinest) % 3;
    return std::string(digits == 0 ? "1" : digits == 1 ? "10" : "100") + " " + kUnits[group];
}

std::string TimeAxis::rateText() const {
    if (!known()) return "0 Hz";
    return units::frequencyText(static_cast<uint64_t>((2 * Wide{den_} + num_) / (2 * Wide{num_})));
}

std::string TimeAxis::periodText() const {
    if (!known()) return "unknown";
    const Wide fs = (2 * Wide{num_} * power10(15) + den_) / (2 * Wide{den_});
    if (fs % 1'000'000 == 0 && fs / 1'000'000 <= kU64Max) {
        return units::timeText(static_cast<int64_t>(fs / 1'000'000));
    }
    // A fraction of a nanosecond: six decimals, trailing zeros dropped.
    std::string fraction = std::to_string(static_cast<uint64_t>(fs % 1'000'000) + 1'000'000).substr(1);
    while (fraction.back() == '0') fraction.pop_back();
    return std::to_string(static_cast<uint64_t>(fs / 1'000'000)) + "." + fraction + " ns";
}

}  // namespace vantix::exporter::detail
