// SPDX-License-Identifier: MIT
// How much a capture needs, and the circuit mode that holds it: the sampling modes of each model
// with what their first analyzer holds, so a front end can pick a mode before it downloads one.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace vantix::session {

// A sampling mode on a model: its first analyzer's channels and samples, and the finest interval
// its clock takes. Loopback, generator and external-clock modes are not chosen for a depth.
struct ModeDepth {
    std::string_view mode;
    int channels = 0;
    int64_t samples = 0;
    int64_t finestNs = 0;
};

// The model's sampling modes, shallowest first; empty for a model without any.
std::vector<ModeDepth> modeDepths(int32_t deviceType);

// What the capture must hold: channels 1..channels, samples at the interval.
struct CaptureNeed {
    int channels = 1;
    int64_t samples = 0;
};

// The mode to load: the preferred one when it holds the need, else the shallowest that does.
// nullopt when no mode of the model holds it at periodNs.
std::optional<ModeDepth> chooseMode(int32_t deviceType, CaptureNeed need, int64_t periodNs,
                                    std::string_view preferred = {});
// The deepest mode with the channels at periodNs (for the message when none holds); nullopt when no
// mode has that many channels at that interval.
std::optional<ModeDepth> deepestMode(int32_t deviceType, int channels, int64_t periodNs);

// Samples that cover timeNs at periodNs: ceil(timeNs / periodNs).
int64_t samplesFor(int64_t timeNs, int64_t periodNs);

// --interval auto: the index of the finest interval of choices at which some mode (restricted to
// `only` when it is given) holds timeNs on the channels; nullopt when none does.
std::optional<int> finestIntervalFor(int32_t deviceType, int channels, int64_t timeNs,
                                     std::span<const int64_t> intervalsNs, std::string_view only = {});

}  // namespace vantix::session
