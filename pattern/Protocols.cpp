// SPDX-License-Identifier: MIT
// UART, SPI and I2C masters as level changes: UART in half bits (1.5 stop bits), SPI in half
// clocks, I2C in quarter clocks (SDA changes in the middle of SCL low).
#include "pattern/Draw.h"

namespace vantix::pattern {
namespace {

bool parityBit(Parity parity, uint32_t value) {
    const bool odd = __builtin_popcount(value) % 2 != 0;
    switch (parity) {
        case Parity::Even:
            return odd;
        case Parity::Odd:
            return !odd;
        case Parity::Mark:
            return true;
        default:
            return false;
    }
}

}  // namespace

Drawing drawUart(const Uart& u, int64_t t) {
    Drawing d;
    d.grid = {t, u.baud, 2};
    d.finite = true;
    d.tickUnits = 2;
    const bool idle = !u.inverted;
    Tracer trace(d.steps, idle ? 1 : 0);
    auto bit = [&](int64_t at, bool level) { trace.set(at, 0, u.inverted ? !level : level); };
    int64_t at = 2 * int64_t{u.idleBefore};
    for (std::size_t i = 0; i < u.data.size(); ++i) {
        if (i > 0) at += 2 * int64_t{u.idleBetween};
        const int64_t start = at;
        const uint32_t value = u.data[i] & ((1u << u.dataBits) - 1);
        d.ticks.push_back(at);
        bit(at, false);
        at += 2;
        for (int b = 0; b < u.dataBits; ++b) {
            const int shift = u.msbFirst ? u.dataBits - 1 - b : b;
            d.ticks.push_back(at);
            bit(at, (value >> shift) & 1u);
            at += 2;
        }
        if (u.parity != Parity::None) {
            d.ticks.push_back(at);
            bit(at, parityBit(u.parity, value));
            at += 2;
        }
        d.ticks.push_back(at);
        bit(at, true);
        at += u.stopHalves;
        d.frames.emplace_back(start, at);
    }
    d.endUnit = at + 2 * int64_t{u.idleBefore};
    return d;
}

Drawing drawSpi(const Spi& s, int64_t t) {
    enum { kSclk = 0, kMosi = 1, kCs = 2 };
    Drawing d;
    d.grid = {t, s.hz, 2};
    d.finite = true;
    d.tickUnits = 2;
    const bool cpol = (s.mode & 2) != 0;
    const bool cpha = (s.mode & 1) != 0;
    const bool csIdle = !s.csActiveHigh;
    Tracer trace(d.steps, (cpol ? 1u << kSclk : 0) | (csIdle ? 1u << kCs : 0));
    std::vector<bool> bits;
    for (const uint32_t w : s.words) {
        for (int b = 0; b < s.wordBits; ++b) {
            const int shift = s.msbFirst ? s.wordBits - 1 - b : b;
            bits.push_back(((w >> shift) & 1u) != 0);
        }
    }
    int64_t at = s.idleHalves;
    trace.set(at, kCs, !csIdle);
    // Mode 0/2: the first bit is set up half a clock before the first (sampling) edge; mode 1/3:
    // each bit changes on the leading edge and is sampled on the trailing one.
    if (!cpha && !bits.empty()) trace.set(at, kMosi, bits[0]);
    at += 1;
    for (std::size_t i = 0; i < bits.size(); ++i) {
        trace.set(at, kSclk, !cpol);
        if (cpha) trace.set(at, kMosi, bits[i]);
        if (!cpol) d.ticks.push_back(at);
        trace.set(at + 1, kSclk, cpol);
        if (cpol) d.ticks.push_back(at + 1);
        if (!cpha && i + 1 < bits.size()) trace.set(at + 1, kMosi, bits[i + 1]);
        at += 2;
    }
    at += 1;
    trace.set(at, kCs, csIdle);
    trace.set(at, kMosi, false);
    d.endUnit = at + s.idleHalves;
    return d;
}

Drawing drawI2c(const I2c& i2c, int64_t t) {
    enum { kScl = 0, kSda = 1 };
    constexpr int64_t kIdleQuarters = 8;
    Drawing d;
    d.grid = {t, i2c.hz, 4};
    d.finite = true;
    d.tickUnits = 4;
    Tracer trace(d.steps, 3);
    int64_t at = kIdleQuarters;  // SCL has just fallen at `at` while bits go out
    // One bit: SDA set in the middle of SCL low, SCL high for the second half of the clock.
    auto bit = [&](bool level) {
        trace.set(at + 1, kSda, level);
        trace.set(at + 2, kScl, true);
        d.ticks.push_back(at + 2);
        trace.set(at + 4, kScl, false);
        at += 4;
    };
    auto byte = [&](uint32_t value) {
        for (int b = 7; b >= 0; --b) bit(((value >> b) & 1u) != 0);
    };
    // Start: SDA falls while SCL is high, then SCL falls.
    trace.set(at, kSda, false);
    trace.set(at + 2, kScl, false);
    at += 2;
    for (std::size_t n = 0; n < i2c.transfers.size(); ++n) {
        const I2cTransfer& x = i2c.transfers[n];
        if (n > 0) {  // repeated start
            trace.set(at + 1, kSda, true);
            trace.set(at + 2, kScl, true);
            trace.set(at + 3, kSda, false);
            trace.set(at + 4, kScl, false);
            at += 4;
        }
        byte(static_cast<uint32_t>(x.address << 1) | (x.read ? 1u : 0u));
        bit(true);  // released: the device pulls it low to acknowledge
        if (x.read) {
            for (int i = 0; i < x.readCount; ++i) {
                byte(0xFF);                 // released for the device's bits
                bit(i + 1 == x.readCount);  // the master acknowledges all but the last byte
            }
        } else {
            for (const uint8_t v : x.data) {
                byte(v);
                bit(true);
            }
        }
    }
    // Stop: SDA rises while SCL is high.
    trace.set(at + 1, kSda, false);
    trace.set(at + 2, kScl, true);
    trace.set(at + 3, kSda, true);
    d.endUnit = at + 3 + kIdleQuarters;
    return d;
}

}  // namespace vantix::pattern
