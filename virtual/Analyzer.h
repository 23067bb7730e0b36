// SPDX-License-Identifier: MIT
// An analyzer module: samples its inputs into memory at its interval and serves the readout.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "virtual/CaptureMemory.h"
#include "virtual/Module.h"

namespace vantix::virt {

// Timing of captures and stops, and what the analyzer knows about its device and circuit.
struct AnalyzerSetup {
    uint16_t productId = 8;
    int windowShift = 96;  // samples the readout drops from a deep-memory capture
    Nanos armDelay{0};     // from the start command until the trigger
    Nanos stopDelay{0};    // from the stop command until the stop has completed
    uint32_t seed = 1;
};

class Analyzer final : public Module {
public:
    Analyzer(const ModuleSpec& spec, const AnalyzerSetup& setup, const ModuleHost& host);

    std::vector<uint8_t> command(int code, std::span<const uint8_t> payload, Nanos now) override;
    uint32_t status(Nanos now) override;

    // Use these alignment bits for the following captures instead of varying ones (nullopt: vary).
    void forceAlignment(std::optional<uint32_t> bits) { forcedAlignment_ = bits; }
    Nanos interval() const { return interval_; }

private:
    void start(Nanos now);
    void materialize();
    std::vector<uint8_t> read(bool wideForm);

    AnalyzerSetup setup_;
    const ModuleHost& host_;
    int64_t dataCount_;
    Nanos interval_{5};
    uint32_t random_;
    std::optional<uint32_t> forcedAlignment_;

    bool captured_ = false;  // a capture has been started since the circuit came up
    Nanos triggerAt_{0};
    Nanos endAt_{0};
    Nanos stopDoneAt_{0};
    uint32_t alignment_ = 0;
    bool materialized_ = false;
    std::vector<uint32_t> memory_;
    std::size_t readPosition_ = 0;
};

}  // namespace vantix::virt
