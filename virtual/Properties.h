// SPDX-License-Identifier: MIT
// Property words as the circuit's modules report them, and the interval codes they accept.
#pragma once

#include <cstdint>
#include <optional>

#include "virtual/Circuit.h"
#include "virtual/Time.h"

namespace vantix::virt {

inline constexpr uint8_t kAnalyzerKind = 1;
inline constexpr uint8_t kGeneratorKind = 2;

// Layout A: read through command 48 (bits 24..31 carry the codes of analyzers, 16..23 of others).
uint32_t propertyWordA(const ModuleSpec& spec);
// Layout B: read through command 50 from modules 8..15 of DeviceType 6..9.
uint32_t propertyWordB(const ModuleSpec& spec);

// Usable samples of an analyzer memory: 2^depth, less 129 for deep memory, less one when trimmed.
int64_t analyzerDataCount(const ModuleSpec& spec);
// Number of channels a channel code stands for (3 -> 8, 4 -> 16, 5 -> 32; others clipped).
int channelCount(const ModuleSpec& spec);

// Sampling interval of an analyzer for an IntervalCode; nullopt for a code it does not know.
std::optional<Nanos> analyzerInterval(uint32_t code);
// Output interval of a generator: one step slower than the analyzer's for the same code.
std::optional<Nanos> generatorInterval(uint32_t code);

}  // namespace vantix::virt
