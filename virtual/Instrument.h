// SPDX-License-Identifier: MIT
// One emulated Vantix: command frames in, replies out, on its own clock. It knows nothing of
// how it is reached (kit plug-in today, an emulated USB bus later).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "common/protocol/Models.h"
#include "virtual/Bitstream.h"
#include "virtual/Circuit.h"
#include "virtual/Faults.h"
#include "virtual/InputSources.h"
#include "virtual/Module.h"
#include "virtual/Options.h"
#include "virtual/Time.h"

namespace vantix::virt {

class Analyzer;
class Generator;

class Instrument final : private ModuleHost {
public:
    explicit Instrument(const DeviceOptions& options);
    ~Instrument() override;
    Instrument(const Instrument&) = delete;
    Instrument& operator=(const Instrument&) = delete;

    // One transfer: 0x02 and 0x06 take a command frame, 0x85 returns the reply to the last one.
    // Returns the bytes moved, or nullopt when the transfer fails.
    std::optional<std::size_t> transfer(uint8_t endpoint, std::span<uint8_t> buffer);

    uint16_t productId() const { return options_.productId; }
    uint32_t hardwareInfo() const { return options_.hardwareInfo; }
    void setHardwareInfo(uint32_t word) { options_.hardwareInfo = word; }
    // False once the device has been pulled off the bus (unplug fault).
    bool present() const { return !unplugged_; }
    uint64_t transferCount() const { return transfers_; }

    Clock& clock() { return clock_; }
    void advance(Nanos by) { clock_.advance(by); }
    Faults& faults() { return options_.faults; }

    // The circuit that command 224 started, nullptr before.
    const Circuit* circuit() const { return running_ ? &circuit_ : nullptr; }
    // Analyzer inputs: this source instead of the loopback cable, the test signal and the serial
    // signals of the options (nullptr: back).
    void setInputSource(InputSource source) { source_ = std::move(source); }
    // Alignment bits of the following captures (nullopt: they vary from capture to capture).
    void forceAlignment(std::optional<uint32_t> bits);

    // A generator module's pattern memory, one word per address (empty if no generator there).
    std::vector<uint32_t> patternMemory(int module) const;
    // What a generator module plays when started now: one word per sample, bit c = channel c.
    std::vector<uint32_t> playedSamples(int module) const;
    // A generator module's output at time t of the device clock, if it is playing then.
    std::optional<uint32_t> generatorOutput(int module, Nanos t) const;
    // The StatusWord a module would answer now (0 where there is none).
    uint32_t statusWord(int module);

private:
    uint32_t inputAt(Nanos t, int64_t sampleIndex) const override;
    std::vector<uint8_t> frame(std::span<const uint8_t> bytes);
    std::vector<uint8_t> configCommand(int code, std::span<const uint8_t> payload);
    std::vector<uint8_t> statusAndProperty(int module);
    std::vector<uint8_t> wideProperty(int module);
    ModuleSpec reported(const ModuleSpec& spec) const;
    void startCircuit();
    bool newerModel() const { return models::newerModel(options_.productId); }
    const Generator* generator(int module) const;

    DeviceOptions options_;
    Clock clock_;
    uint64_t transfers_ = 0;
    uint64_t reads_ = 0;
    bool unplugged_ = false;
    std::optional<std::vector<uint8_t>> pending_;  // reply to the last command, until read

    BitstreamReceiver receiver_;
    uint32_t configStatusReads_ = 0;
    bool nStatusDropped_ = false;

    bool running_ = false;
    Circuit circuit_;
    std::array<std::unique_ptr<Module>, 16> modules_;
    std::vector<const Module*> generators_;
    std::optional<uint32_t> forcedAlignment_;
    InputSource source_;
    InputSources serialSignals_;
};

}  // namespace vantix::virt
