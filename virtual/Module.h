// SPDX-License-Identifier: MIT
// One functional module of the running circuit, as the command dispatcher sees it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "virtual/Circuit.h"
#include "virtual/Time.h"

namespace vantix::virt {

// What a module needs from the rest of the device.
class ModuleHost {
public:
    virtual ~ModuleHost() = default;
    // The level of the analyzer inputs at time t; sampleIndex counts samples from the trigger.
    virtual uint32_t inputAt(Nanos t, int64_t sampleIndex) const = 0;
};

class Module {
public:
    explicit Module(const ModuleSpec& spec) : spec_(spec) {}
    virtual ~Module() = default;
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    const ModuleSpec& spec() const { return spec_; }
    // Carry out one command; the reply (possibly empty) is what the next read returns.
    virtual std::vector<uint8_t> command(int code, std::span<const uint8_t> payload, Nanos now) = 0;
    // The StatusWord at time now.
    virtual uint32_t status(Nanos now) = 0;
    // This module's outputs at time t, if it drives them (a playing generator).
    virtual std::optional<uint32_t> outputAt(Nanos) const { return std::nullopt; }

private:
    ModuleSpec spec_;
};

// A module of neither kind: it reports its property word and ignores commands.
class PlainModule final : public Module {
public:
    using Module::Module;
    std::vector<uint8_t> command(int, std::span<const uint8_t>, Nanos) override { return {}; }
    uint32_t status(Nanos) override { return 0; }
};

// The first 32-bit payload word of a command (zero when absent), little-endian.
inline uint32_t payloadWord(std::span<const uint8_t> payload, std::size_t index = 0) {
    uint32_t word = 0;
    for (std::size_t b = 0; b < 4 && 4 * index + b < payload.size(); ++b)
        word |= uint32_t{payload[4 * index + b]} << (8 * b);
    return word;
}

inline void appendWord(std::vector<uint8_t>& out, uint32_t word) {
    for (int b = 0; b < 4; ++b) out.push_back(static_cast<uint8_t>(word >> (8 * b)));
}

}  // namespace vantix::virt
