// SPDX-License-Identifier: MIT
// A recording given to a whole pattern, as `vantix generate --from` gives it and
// vantix.pattern(recording=) in Python: capture sources replay it; without any, its channels play
// on the same channels.
#pragma once

#include <cstdint>
#include <vector>

#include "pattern/Sources.h"

namespace vantix::pattern {

// Points every capture source at `recording`. When there is none, adds one that plays the
// recording's channels below `channels` (the generator's) on the same channels, those the other
// sources drive excepted, samples [first, end) (end -1: to its end). True when the recording has
// more channels than that and some are left out.
bool giveRecording(std::vector<Source>& sources, const Recording& recording, int64_t first, int64_t end,
                   int channels);

}  // namespace vantix::pattern
