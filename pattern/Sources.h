// SPDX-License-Identifier: MIT
// What a pattern is built from: one source per channel or channel group. Channels are 0-based
// (0 = CH1); a group's channels are listed in the source's own order (a counter's least
// significant bit first; SPI: SCLK, MOSI, CS; I2C: SCL, SDA).
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace vantix::pattern {

struct Constant {
    bool high = false;
};

// A square wave; the rising edge at phaseDegrees of the period, high for dutyPercent of it.
struct Clock {
    int64_t hz = 1'000'000;
    int dutyPercent = 50;  // 1..99
    int phaseDegrees = 0;  // 0..359
};

// High for widthNs after delayNs, then again every periodNs (0: one pulse).
struct Pulse {
    int64_t delayNs = 0;
    int64_t widthNs = 100;
    int64_t periodNs = 0;
};

enum class CounterCode { Binary, Gray, Johnson };

// A count over the group, least significant bit on the first channel; rateHz 0: one step a word.
struct Counter {
    CounterCode code = CounterCode::Binary;
    int64_t rateHz = 0;
};

// A maximal-length sequence (order 7, 9, 15, 23 or 31) on one channel, or, with order 0, seeded
// pseudo-random words over the group. rateHz 0: one bit a word.
struct Prbs {
    int order = 7;
    int64_t rateHz = 0;
    uint64_t seed = 1;
};

enum class Parity { None, Even, Odd, Mark, Space };

struct Uart {
    int64_t baud = 115200;
    int dataBits = 8;  // 5..9
    Parity parity = Parity::None;
    int stopHalves = 2;  // 1, 1.5 or 2 stop bits as 2, 3 or 4 halves
    bool msbFirst = false;
    bool inverted = false;  // idle low, start bit high
    int idleBefore = 2;     // bits of idle before the first frame and after the last
    int idleBetween = 0;    // bits of idle between frames
    std::vector<uint16_t> data;
};

struct Spi {
    int64_t hz = 1'000'000;
    int mode = 0;  // CPOL × 2 + CPHA
    bool msbFirst = true;
    int wordBits = 8;  // 1..32
    bool csActiveHigh = false;
    int idleHalves = 2;  // half clocks with chip select inactive before and after
    std::vector<uint32_t> words;
};

// One transfer of an I2C transaction: the address byte and, for a write, the data bytes the master
// drives; for a read request, readCount bytes left released for the device (the master ACKs every
// one but the last). Transfers after the first begin with a repeated start.
struct I2cTransfer {
    int address = 0x50;  // 7-bit
    bool read = false;
    std::vector<uint8_t> data;
    int readCount = 0;
};

struct I2c {
    int64_t hz = 100'000;
    std::vector<I2cTransfer> transfers;
};

// Packed samples of a capture (sample-major, unitSize bytes a sample, bit c = channel c); only read.
struct Recording {
    const uint8_t* data = nullptr;
    int unitSize = 1;
    int channels = 0;
    int64_t samples = 0;
    uint64_t rateHz = 0;
};

// Samples [first, end) of a recording, its channel k played on the source's k-th channel,
// resampled onto the output interval.
struct Replay {
    Recording recording;
    int64_t first = 0;
    int64_t end = -1;               // -1: to the end
    std::vector<int> fromChannels;  // recording channel per output channel
};

using Kind = std::variant<Constant, Clock, Pulse, Counter, Prbs, Uart, Spi, I2c, Replay>;

struct Source {
    std::vector<int> channels;
    Kind kind;
};

// "clock", "uart", ...
const char* kindName(const Kind& kind);
// How many channels a kind drives: exactly (SPI 3, I2C 2, PRBS, clock, pulse, UART 1) or any (0).
int channelsNeeded(const Kind& kind);

}  // namespace vantix::pattern
