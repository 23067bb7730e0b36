// SPDX-License-Identifier: MIT
// Constant, clock, pulse, counter and PRBS sources as level changes on their grids.
#include "pattern/Draw.h"

#include <algorithm>

namespace vantix::pattern {
namespace {

// Width 32 is handled apart because shifting a 32-bit value by 32 is undefined. Width 3 gives
// binary 111.
uint32_t maskOf(int width) {
    return width >= 32 ? 0xFFFFFFFFu : (uint32_t{1} << width) - 1;
}

// Units of the clock grid: a cycle holds 360 degrees × 100 percent, so duty and phase are exact.
constexpr int64_t kClockUnits = 36'000;

Drawing drawClock(const Clock& c, int64_t t, int64_t limit) {
    Drawing d;
    d.grid = {t, c.hz, kClockUnits};
    d.repeatUnits = kClockUnits;
    d.tickUnits = kClockUnits;
    // One degree is 100 units and one percent 360, so 90 degrees at 25 % duty rises at 9,000 and
    // falls at 18,000.
    const int64_t rise = c.phaseDegrees * 100;
    const int64_t high = c.dutyPercent * 360;
    // The shorter of the high and low parts: 25 % duty at 1 MHz gives 250 ns.
    d.shortestNs = 1e9 * std::min(c.dutyPercent, 100 - c.dutyPercent) / 100.0 / static_cast<double>(c.hz);
    // The cycle before 0 decides the first level: high when its high time runs past 0.
    Tracer trace(d.steps, rise + high - kClockUnits > 0 ? 1 : 0);
    // Ends the high time carried over from the previous cycle. At 270 degrees and 50 % duty,
    // 27,000 + 18,000 - 36,000 leaves the line high until unit 9,000.
    if (rise + high - kClockUnits > 0) trace.set(rise + high - kClockUnits, 0, false);
    for (int64_t k = 0; limit > 0; ++k) {
        const int64_t r = k * kClockUnits + rise;
        // The limit is in samples and tests the rising edge only, so the last cycle is recorded
        // whole and its fall may lie beyond the limit.
        if (d.grid.sampleAt(r) >= limit) break;
        trace.set(r, 0, true);
        d.ticks.push_back(r);
        trace.set(r + high, 0, false);
    }
    return d;
}

// A positive period repeats the pulse up to the limit; otherwise a single pulse is drawn.
Drawing drawPulse(const Pulse& p, int64_t t, int64_t limit) {
    Drawing d;
    d.grid = {t, kNsPerSecond, 1};  // units of 1 ns
    Tracer trace(d.steps, 0);
    if (p.periodNs > 0) {
        d.repeatUnits = p.periodNs;
        d.shortestNs = static_cast<double>(std::min(p.widthNs, p.periodNs - p.widthNs));
        d.tickUnits = p.periodNs;
        for (int64_t k = 0; limit > 0; ++k) {
            // Each start is computed from k rather than summed: delay 30, period 100 and width 20
            // are high from 30 to 50, then 130 to 150.
            const int64_t start = p.delayNs + k * p.periodNs;
            if (d.grid.sampleAt(start) >= limit) break;
            trace.set(start, 0, true);
            d.ticks.push_back(start);
            trace.set(start + p.widthNs, 0, false);
        }
        // A delay beyond the period: the pulses before it run into the start.
        return d;
    }
    // The single pulse is drawn whole whatever the limit, and its falling edge is where the source
    // ends.
    d.finite = true;
    trace.set(p.delayNs, 0, true);
    trace.set(p.delayNs + p.widthNs, 0, false);
    d.endUnit = p.delayNs + p.widthNs;
    return d;
}

// Steps until the words repeat: at width 3, Johnson takes 6, binary and Gray 8.
int64_t counterModulus(CounterCode code, int width) {
    if (code == CounterCode::Johnson) return 2 * int64_t{width};
    return int64_t{1} << width;
}

// Shared by counters, PRBS and random words. A rate of 0 means one step per t. wordAt is called
// once for each k, in rising order; the PRBS and random callers rely on this because every call
// advances their state.
Drawing drawSteps(int64_t t, int64_t rateHz, int64_t limit, uint32_t first, auto&& wordAt) {
    Drawing d;
    d.grid = rateHz > 0 ? Grid{t, rateHz, 1} : stepGrid(t);
    d.shortestNs = rateHz > 0 ? 1e9 / static_cast<double>(rateHz) : static_cast<double>(t);
    d.tickUnits = 1;
    d.ticksEveryUnit = true;
    Tracer trace(d.steps, first);
    for (int64_t k = 0; limit > 0 && d.grid.sampleAt(k) < limit; ++k) {
        trace.setWord(k, wordAt(k));
        // Counts steps even where the word stays the same and the tracer records nothing, so it
        // can't be read off the recorded steps.
        d.lastTick = k;
    }
    return d;
}

}  // namespace

// Keeps neighbouring steps different and at most one step per unit, provided units never go
// backwards and steps_ is not empty. A second change at the same unit overwrites the first; if
// that restores the word before it, the step is dropped: 0 at unit 0, 1 at unit 5, then 0 at unit
// 5 leaves only the first.
void Tracer::record(int64_t unit) {
    if (steps_.back().unit == unit) {
        steps_.back().word = word_;
        if (steps_.size() >= 2 && steps_[steps_.size() - 2].word == word_) steps_.pop_back();
    } else if (steps_.back().word != word_) {
        steps_.push_back({unit, word_});
    }
}

// Other bits keep their level, so changes to several channels at one unit merge into one step.
void Tracer::set(int64_t unit, int bit, bool high) {
    word_ = high ? word_ | (uint32_t{1} << bit) : word_ & ~(uint32_t{1} << bit);
    record(unit);
}

void Tracer::setWord(int64_t unit, uint32_t word) {
    word_ = word;
    record(unit);
}

// The order and its tap are the usual PRBS polynomials, such as x^7 + x^6 + 1, which run through
// every non-zero state. Any unlisted order gets tap 28, which belongs to order 31.
PrbsSequence::PrbsSequence(int order, uint64_t seed) : order_(order) {
    switch (order) {
        case 7:
            tap_ = 6;
            break;
        case 9:
            tap_ = 5;
            break;
        case 15:
            tap_ = 14;
            break;
        case 23:
            tap_ = 18;
            break;
        default:
            tap_ = 28;
            break;
    }
    const uint32_t mask = maskOf(order);
    // Only the lowest order bits of the seed count: with order 7, seeds 1 and 129 give the same
    // sequence, and 128 becomes zero and is replaced by 127.
    state_ = static_cast<uint32_t>(seed) & mask;
    if (state_ == 0) state_ = mask;  // the all-zero state never leaves itself
}

// The bit returned is the one just shifted in. With order 7 and state 127, the two tapped ones
// cancel, giving 0 and state 126.
bool PrbsSequence::next() {
    const uint32_t bit = ((state_ >> (order_ - 1)) ^ (state_ >> (tap_ - 1))) & 1u;
    state_ = ((state_ << 1) | bit) & maskOf(order_);
    return bit != 0;
}

// Computes the word from k alone, so steps can be asked for in any order. The width must be at
// least 1, as Johnson divides by it.
uint32_t counterWord(CounterCode code, int width, int64_t k) {
    const uint32_t mask = maskOf(width);
    switch (code) {
        case CounterCode::Binary:
            return static_cast<uint32_t>(k) & mask;
        case CounterCode::Gray: {
            const auto n = static_cast<uint32_t>(k) & mask;  // wraps like the binary count, one bit a step
            // Counts 3 and 4 become 010 and 110, which differ in one bit.
            return n ^ (n >> 1);
        }
        case CounterCode::Johnson: {
            // Ones fill in from the first channel, then empty from it: 000, 001, 011, 111, 110, 100.
            const int64_t m = k % (2 * int64_t{width});
            // Width 3: m = 2 gives 011, m = 4 gives 110. The shift is done in 64 bits because m
            // reaches 32 at full width.
            if (m <= width) return static_cast<uint32_t>((uint64_t{1} << m) - 1) & mask;
            return static_cast<uint32_t>(uint64_t{mask} << (m - width)) & mask;
        }
    }
    return 0;
}

// The limit bounds only the kinds that could run on; UART, SPI and I2C are drawn without it.
Drawing draw(const Kind& kind, int64_t t, int width, int64_t limit) {
    if (const auto* c = std::get_if<Constant>(&kind)) {
        Drawing d;
        d.grid = stepGrid(t);
        d.repeatUnits = 1;
        Tracer trace(d.steps, c->high ? maskOf(width) : 0);
        return d;
    }
    if (const auto* c = std::get_if<Clock>(&kind)) return drawClock(*c, t, limit);
    if (const auto* p = std::get_if<Pulse>(&kind)) return drawPulse(*p, t, limit);
    if (const auto* c = std::get_if<Counter>(&kind)) {
        Drawing d =
            drawSteps(t, c->rateHz, limit, 0, [&](int64_t k) { return counterWord(c->code, width, k); });
        d.repeatUnits = counterModulus(c->code, width);
        return d;
    }
    if (const auto* p = std::get_if<Prbs>(&kind)) {
        if (p->order == 0) {
            uint64_t state = p->seed;
            // The mask keeps the low bits, so the same seed gives the lower channels the same
            // values at any width.
            const uint32_t mask = maskOf(width);
            // splitmix64: a seed gives the same words on every machine.
            auto next = [&](int64_t) {
                uint64_t z = (state += 0x9E3779B97F4A7C15ull);
                z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
                z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
                return static_cast<uint32_t>(z ^ (z >> 31)) & mask;
            };
            return drawSteps(t, p->rateHz, limit, 0, next);
        }
        PrbsSequence sequence(p->order, p->seed);
        Drawing d = drawSteps(t, p->rateHz, limit, 0, [&](int64_t) { return sequence.next() ? 1u : 0u; });
        // A maximal-length sequence skips only the zero state: order 7 repeats after 127 bits.
        d.repeatUnits = (int64_t{1} << p->order) - 1;
        return d;
    }
    if (const auto* u = std::get_if<Uart>(&kind)) return drawUart(*u, t);
    if (const auto* s = std::get_if<Spi>(&kind)) return drawSpi(*s, t);
    if (const auto* i = std::get_if<I2c>(&kind)) return drawI2c(*i, t);
    return {};
}

// Indexed by the variant's position, so the names must stay in the order of Kind's alternatives
// and grow with them. Order 0 shares the Prbs alternative and is caught first.
const char* kindName(const Kind& kind) {
    static constexpr const char* kNames[] = {"const", "clock", "pulse", "counter", "prbs",
                                             "uart",  "spi",   "i2c",   "replay"};
    if (const auto* p = std::get_if<Prbs>(&kind); p && p->order == 0) return "random";
    return kNames[kind.index()];
}

// 0 means the kind fixes no number and draws as wide as it is told; a PRBS sequence drives one
// channel, random words any width.
int channelsNeeded(const Kind& kind) {
    if (std::holds_alternative<Spi>(kind)) return 3;
    if (std::holds_alternative<I2c>(kind)) return 2;
    if (std::holds_alternative<Clock>(kind) || std::holds_alternative<Pulse>(kind) ||
        std::holds_alternative<Uart>(kind))
        return 1;
    if (const auto* p = std::get_if<Prbs>(&kind)) return p->order == 0 ? 0 : 1;
    return 0;
}

}  // namespace vantix::pattern
