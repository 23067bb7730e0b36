// SPDX-License-Identifier: MIT
// A generator module: pattern memory written by the upload, replayed at its interval.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "common/protocol/Models.h"
#include "virtual/Module.h"

namespace vantix::virt {

class Generator final : public Module {
public:
    Generator(const ModuleSpec& spec, Nanos stopDelay);

    std::vector<uint8_t> command(int code, std::span<const uint8_t> payload, Nanos now) override;
    uint32_t status(Nanos now) override;
    std::optional<uint32_t> outputAt(Nanos t) const override;

    // The pattern memory, one word per address.
    const std::vector<uint32_t>& memory() const { return memory_; }
    // What one pass of a start plays now: one word per sample, bit c = channel c.
    std::vector<uint32_t> playedSamples() const;
    // Version 4, Revision 4: plays between the start and end addresses instead of 2^n words.
    bool addressRange() const { return models::playsAddressRange(spec().version, spec().revision); }
    Nanos interval() const { return interval_; }

private:
    void write(uint32_t word, uint8_t samplesPerWord);
    void start(Nanos now);

    Nanos stopDelay_;
    int channels_;
    std::vector<uint32_t> memory_;
    std::vector<uint8_t> samplesPerWord_;  // 1, 2 or 4, by the upload form that wrote the word
    std::size_t writeAddress_ = 0;
    std::size_t startAddress_ = 0;
    std::size_t endAddress_;
    std::size_t uploadedWords_ = 0;  // words written since the last start address
    uint32_t lengthCode_ = 8;
    Nanos interval_{100};
    bool once_ = true;
    bool blockUpload_ = false;  // a 164 since the last 167: the following 162s carry two samples

    // The current or last run: what it plays, from when, and until when (nullopt: continuous).
    std::vector<uint32_t> playing_;
    Nanos startedAt_{0};
    std::optional<Nanos> endsAt_;
    bool ran_ = false;
    Nanos stopDoneAt_{0};
};

}  // namespace vantix::virt
