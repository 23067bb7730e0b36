// SPDX-License-Identifier: MIT
// vantix.pattern and Device.pattern: a generator pattern built from sources in the command line's
// --signal text by the pattern library, on a generator's shape, with what each source achieves.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pattern/Builder.h"
#include "python/CaptureData.h"

namespace vantix::python {

struct PatternData {
    pattern::Pattern pattern;
    pattern::GeneratorShape generator;
    int generatorNumber = 0;  // the device's generator it was built on; 0 when built without one
    bool choosesLength = false;
    // Said as the command line's warnings say it, for the caller to show.
    std::vector<std::string> warnings;

    // (generator channels, words) uint8 of 0 and 1, read-only; channels no source drives are 0.
    pybind11::array samples() const;
    std::vector<int> driven() const;
    // The pattern as a capture at its output rate, the generator's channels: what a loopback
    // capture of one repetition from word 0 reads, to save or decode.
    CaptureData toCapture() const;

private:
    mutable std::shared_ptr<std::vector<uint8_t>> rows_;  // samples(), made on first use
};

// interval: "10ns".."500ns", or "auto" for the finest at which the pattern fits. lengthWords 0:
// chosen (only 256-word generators choose one). recording: replayed by capture sources, or, with
// none, on its own channels those the other sources leave free, samples [first, end).
PatternData buildPattern(const std::vector<std::string>& signals, const std::string& interval,
                         const pattern::GeneratorShape& generator, bool choosesLength,
                         std::optional<int> lengthWords, CaptureData* recording, int64_t first, int64_t end);

class Instrument;

// Built on generator 1..4 of the instrument (Device.pattern); range: (FIRST, END) or None.
PatternData patternOn(Instrument& device, const std::vector<std::string>& signals,
                      const std::string& interval, int generator, std::optional<int> length,
                      CaptureData* recording, const pybind11::object& range);
// Raises unless the instrument's generator has the shape a pattern built without it was built for.
void checkShape(Instrument& device, const PatternData& pattern, int generator);
// vantix._vantix._pattern and the Pattern class.
void definePattern(pybind11::module_& m);

}  // namespace vantix::python
