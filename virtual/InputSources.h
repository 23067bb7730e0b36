// SPDX-License-Identifier: MIT
// Serial signals on analyzer inputs (uart=, spi=, i2c= options): each a message that repeats
// forever, precomputed as the level changes of one period so any sample time is a quick lookup.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "virtual/Time.h"

namespace vantix::virt {

// The level of the 32 analyzer inputs at a time of the device clock.
using InputSource = std::function<uint32_t(Nanos)>;

enum class SignalKind : uint8_t { Uart, Spi, I2c };

// One serial signal as an option describes it.
struct SignalSpec {
    SignalKind kind = SignalKind::Uart;
    std::vector<int> channels;  // 0-based; uart: tx; spi: clk, mosi, cs; i2c: scl, sda
    uint32_t rate = 0;          // baud, or clock frequency in Hz
    uint8_t address = 0;        // i2c: 7-bit device address
    std::vector<uint8_t> bytes;

    // The channels it drives, as a bit mask.
    uint32_t mask() const;
};

// Fastest baud rate or clock frequency a signal may have.
inline constexpr uint32_t kMaxSignalRate = 100'000'000;
// Idle bit times (clock periods for spi and i2c) that begin every repetition of a message.
inline constexpr int kIdleBits = 16;

// Parse the value of a uart=, spi= or i2c= item; nullopt when it is malformed.
std::optional<SignalSpec> parseSignal(SignalKind kind, std::string_view value);

// Decode the escapes of a uart text: \, \\ \n \r \t \xHH; nullopt on a bad escape.
std::optional<std::vector<uint8_t>> unescapeText(std::string_view text);

// A periodic waveform on a few channels: repetitions start at time 0 and every period after.
class Waveform {
public:
    explicit Waveform(const SignalSpec& spec);

    uint32_t mask() const { return mask_; }
    Nanos period() const { return Nanos{period_}; }
    // Levels of its channels at time t (zero on every other channel).
    uint32_t levelAt(Nanos t) const;

private:
    uint32_t mask_ = 0;
    int64_t period_ = 1;
    std::vector<int64_t> times_{0};    // level changes within one period, ascending, the first at 0
    std::vector<uint32_t> levels_{0};  // levels from the change at the same index on
};

// Every signal of a device laid over the inputs they leave alone.
class InputSources {
public:
    explicit InputSources(const std::vector<SignalSpec>& specs);

    bool empty() const { return waves_.empty(); }
    // The inputs at time t: the signals on their channels, base on the others.
    uint32_t apply(uint32_t base, Nanos t) const;

private:
    std::vector<Waveform> waves_;
    uint32_t mask_ = 0;
};

// One signal as an input source, every other channel low.
InputSource signalSource(const SignalSpec& spec);

}  // namespace vantix::virt
