// SPDX-License-Identifier: MIT
// The sampling modes of each model and the choice among them.
#include "session/ModeChoice.h"

#include <algorithm>
#include <array>

#include "common/protocol/Modes.h"

namespace vantix::session {
namespace {

struct Row {
    int32_t type;
    int mode;  // index into modes::kModes
    int channels;
    int64_t samples;
};

// The first analyzer of each model's circuit for each sampling mode (the readout's data count:
// deep memory gives up 129 words to the window, a trimmed module one more).
// clang-format off
constexpr std::array<Row, 26> kRows = {{
    {1, 10, 16, 1024}, {1, 11, 8, 2048},
    {2, 10, 16, 1024}, {2, 11, 8, 2047},
    {3, 10, 16, 1024},
    {4, 6, 16, 1023}, {4, 10, 16, 1024}, {4, 11, 8, 2047},
    {5, 7, 8, 2047}, {5, 10, 16, 1024},
    {6, 6, 16, 1023}, {6, 7, 8, 2048}, {6, 10, 16, 1024},
    {7, 0, 8, 32638}, {7, 1, 8, 262014}, {7, 2, 16, 32639}, {7, 3, 16, 262015}, {7, 10, 16, 1024},
    {8, 0, 8, 32638}, {8, 1, 8, 262014}, {8, 2, 16, 32639}, {8, 3, 16, 262015}, {8, 10, 16, 1024},
    {9, 8, 16, 1024}, {9, 9, 8, 2047}, {9, 10, 16, 1024},
}};
// clang-format on

// The shortest period the mode's sample clock allows, from the rate its name starts with.
int64_t finestNsOf(std::string_view mode) {
    if (mode.starts_with("200MHz")) return 5;
    if (mode.starts_with("100MHz")) return 10;
    if (mode.starts_with("66.6MHz")) return 15;
    return 20;  // 50MHz
}

bool takes(const ModeDepth& m, int channels, int64_t periodNs) {
    return m.channels >= channels && m.finestNs <= periodNs;
}

}  // namespace

std::vector<ModeDepth> modeDepths(int32_t deviceType) {
    std::vector<ModeDepth> out;
    for (const Row& row : kRows) {
        if (row.type != deviceType || row.channels == 0) continue;
        const std::string_view name = modes::kModes[static_cast<std::size_t>(row.mode)].name;
        out.push_back({name, row.channels, row.samples, finestNsOf(name)});
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const ModeDepth& a, const ModeDepth& b) { return a.samples < b.samples; });
    return out;
}

std::optional<ModeDepth> chooseMode(int32_t deviceType, CaptureNeed need, int64_t periodNs,
                                    std::string_view preferred) {
    std::optional<ModeDepth> chosen;
    for (const ModeDepth& m : modeDepths(deviceType)) {
        if (!takes(m, need.channels, periodNs) || m.samples < need.samples) continue;
        if (m.mode == preferred) return m;
        if (!chosen) chosen = m;
    }
    return chosen;
}

std::optional<ModeDepth> deepestMode(int32_t deviceType, int channels, int64_t periodNs) {
    std::optional<ModeDepth> deepest;
    for (const ModeDepth& m : modeDepths(deviceType)) {
        if (takes(m, channels, periodNs)) deepest = m;
    }
    return deepest;
}

int64_t samplesFor(int64_t timeNs, int64_t periodNs) {
    return periodNs <= 0 ? 0 : (timeNs + periodNs - 1) / periodNs;
}

std::optional<int> finestIntervalFor(int32_t deviceType, int channels, int64_t timeNs,
                                     std::span<const int64_t> intervalsNs, std::string_view only) {
    for (std::size_t i = 0; i < intervalsNs.size(); ++i) {
        const CaptureNeed need{channels, samplesFor(timeNs, intervalsNs[i])};
        for (const ModeDepth& m : modeDepths(deviceType)) {
            const bool allowed = only.empty() || m.mode == only;
            if (allowed && takes(m, need.channels, intervalsNs[i]) && m.samples >= need.samples)
                return static_cast<int>(i);
        }
    }
    return std::nullopt;
}

}  // namespace vantix::session
