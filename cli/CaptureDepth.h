// SPDX-License-Identifier: MIT
// How much a capture must hold (--samples, --time, --range) and the mode and interval that hold
// it: chosen before the circuit is loaded, checked again once the analyzer is known.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cli/Writing.h"

namespace vantix::cli {

struct DepthRequest {
    std::optional<int64_t> samples;
    std::optional<int64_t> timeNs;
    int64_t first = 0;
    int64_t end = -1;  // --range's END; -1 when not given
    int channels = 1;  // the highest channel named (-c) or kept (-C)
    bool any() const { return samples || timeNs || end >= 0; }
};
DepthRequest depthRequestFrom(const OutputPlan& out);

// Samples the capture must hold at periodNs.
int64_t samplesNeeded(const DepthRequest& request, int64_t periodNs);

struct DepthChoice {
    std::string mode;
    int interval = 0;  // index into session::analyzerIntervals()
};
// The mode (mode when given, else any sampling mode of the model, the start-up one first) and the
// interval (fixedInterval, or the finest that holds the request) for analyzer 1; a usage error
// naming the deepest mode and what it holds when none does.
DepthChoice chooseDepth(const DepthRequest& request, int32_t deviceType, std::optional<int> fixedInterval,
                        const std::string& mode);
// A usage error when the analyzer holds fewer samples than the request needs.
void requireDepth(const DepthRequest& request, int64_t periodNs, int64_t dataCount, const std::string& mode,
                  int analyzer);

}  // namespace vantix::cli
