// SPDX-License-Identifier: MIT
// A source drawn as level changes on its unit grid, before they are rounded onto output steps.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "pattern/Sources.h"
#include "pattern/Timing.h"

namespace vantix::pattern {

// The source's levels from `unit` on; bit i is the source's i-th channel.
struct Step {
    int64_t unit = 0;
    uint32_t word = 0;
};

struct Drawing {
    Grid grid;
    std::vector<Step> steps;  // ascending units, each a change of word
    bool finite = false;
    int64_t endUnit = 0;  // finite: where the source has ended and rests idle
    // Endless: the units after which it repeats exactly; nullopt when it never does (random).
    std::optional<int64_t> repeatUnits;
    // The events its rate is measured at (clock rising edges, bit or step starts) and the nominal
    // units between two of them; gaps of another length (a start condition) are not measured.
    std::vector<int64_t> ticks;
    int64_t tickUnits = 0;
    // Sources that step on every unit keep no list: ticks are the units 0..lastTick.
    bool ticksEveryUnit = false;
    int64_t lastTick = 0;
    std::vector<std::pair<int64_t, int64_t>> frames;  // UART frames, [start, end) in units
    // Endless sources: their shortest level, checked before they are drawn at length.
    double shortestNs = 0;
};

// Records level changes, one step per unit, none where the word stays the same.
class Tracer {
public:
    Tracer(std::vector<Step>& steps, uint32_t idle) : steps_(steps), word_(idle) {
        steps_.push_back({0, idle});
    }
    void set(int64_t unit, int bit, bool high);
    void setWord(int64_t unit, uint32_t word);
    uint32_t word() const { return word_; }

private:
    void record(int64_t unit);
    std::vector<Step>& steps_;
    uint32_t word_;
};

// The source at intervalNs over `width` channels. Endless sources are drawn until their steps
// reach limitSamples (0: only their grid and repetition). Replay is not drawn here.
Drawing draw(const Kind& kind, int64_t intervalNs, int width, int64_t limitSamples);
Drawing drawUart(const Uart& uart, int64_t intervalNs);
Drawing drawSpi(const Spi& spi, int64_t intervalNs);
Drawing drawI2c(const I2c& i2c, int64_t intervalNs);

// The bit sequence of a PRBS generator of this order from seed (bits of the state, 0 taken as
// all ones), as ITU-T O.150 polynomials: x^7+x^6+1, x^9+x^5+1, x^15+x^14+1, x^23+x^18+1, x^31+x^28+1.
class PrbsSequence {
public:
    PrbsSequence(int order, uint64_t seed);
    bool next();

private:
    int order_;
    int tap_;
    uint32_t state_;
};

// Word k of a counter over `width` channels.
uint32_t counterWord(CounterCode code, int width, int64_t k);

}  // namespace vantix::pattern
