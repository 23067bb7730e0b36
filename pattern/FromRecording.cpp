// SPDX-License-Identifier: MIT
#include "pattern/FromRecording.h"

#include <algorithm>

namespace vantix::pattern {

bool giveRecording(std::vector<Source>& sources, const Recording& recording, int64_t first, int64_t end,
                   int channels) {
    bool named = false;
    uint64_t driven = 0;
    for (Source& source : sources) {
        if (auto* replay = std::get_if<Replay>(&source.kind)) {
            replay->recording = recording;
            named = true;
        }
        for (const int c : source.channels) driven |= uint64_t{1} << c;
    }
    if (named) return false;
    Source rest{{}, Replay{recording, first, end, {}}};
    auto& replay = std::get<Replay>(rest.kind);
    for (int c = 0; c < std::min(recording.channels, channels); ++c) {
        if (driven & (uint64_t{1} << c)) continue;
        rest.channels.push_back(c);
        replay.fromChannels.push_back(c);
    }
    if (!rest.channels.empty()) sources.push_back(std::move(rest));
    return recording.channels > channels;
}

}  // namespace vantix::pattern
