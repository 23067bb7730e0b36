// SPDX-License-Identifier: MIT
// A software trigger over a filled analyzer memory, in sigrok-cli's syntax ("CH1=r,CH2=0": levels
// 0/1, edges r/f/e, every term ANDed): the instrument's memory is filled, searched for the first
// sample that matches with room for the pre-trigger part and the rest of the window, and the front
// end re-arms while none does.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/VantixLibIF.h"

namespace vantix::session {

enum class Condition : uint8_t { Low, High, Rising, Falling, Edge };

struct TriggerTerm {
    int channel = 0;  // 0-based
    Condition condition = Condition::High;
};

struct Trigger {
    std::vector<TriggerTerm> terms;
    bool hasEdge() const;
};

// "CH1=r,DATA=0,3=f": a channel by name, CHn or number (1-based) up to channels; nullopt and a
// one-line reason on a bad list.
std::optional<Trigger> parseTrigger(std::string_view text, std::span<const std::string> names, int channels,
                                    std::string* error);

// One analyzer slot of a CaptureBuffer: [channel][sample], non-zero = high.
using SlotView = const uint8_t (*)[VANTIX_SAMPLES_PER_CHANNEL];

// The window of length samples around a trigger, preTrigger of them before it.
struct TriggerWindow {
    int64_t trigger = 0;  // the matching sample, in the capture
    int64_t first = 0;    // the window's first sample: trigger - preTrigger
};

// The first sample in [preTrigger, count - length + preTrigger] that matches (an edge compares a
// sample with the one before it); nullopt when none does.
std::optional<TriggerWindow> findTrigger(const Trigger& trigger, SlotView slot, int64_t count, int64_t length,
                                         int64_t preTrigger);

// Samples before the trigger of a window of length: percent of it, rounded down.
int64_t preTriggerSamples(int64_t length, int percent);

}  // namespace vantix::session
