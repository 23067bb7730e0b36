// SPDX-License-Identifier: MIT
// The capture's depth: the request, the choice of mode and interval, and the check after bring-up.
#include "cli/CaptureDepth.h"

#include <algorithm>
#include <vector>

#include "cli/Device.h"
#include "common/protocol/Modes.h"
#include "session/ModeChoice.h"
#include "units/Units.h"

namespace vantix::cli {
namespace {

// Turns what the output options ask for into a sample count, finds a circuit mode and interval
// that hold it, and refuses the capture when none does. depthRequestFrom condenses the options
// into a DepthRequest, chooseDepth tries that against the analyzer intervals, and requireDepth
// compares it with the analyzer's actual sample count. Both checks count through samplesNeeded
// when the interval is known. The count depends on the interval, since a time span takes fewer
// samples as the interval grows. Failures leave as CliError with the usage exit code.
std::vector<int64_t> intervalNs() {
    std::vector<int64_t> out;
    for (const auto& choice : session::analyzerIntervals()) out.push_back(choice.ns);
    return out;
}

std::string quoted(std::string_view mode) {
    return "\"" + std::string(mode) + "\"";
}

// "262014 samples (1.31007 ms at 5 ns)"
std::string holding(int64_t samples, int64_t periodNs) {
    // Multiplied as doubles, so a large sample count times a long period cannot overflow int64_t.
    return std::to_string(samples) + " samples (" +
           units::secondsText(static_cast<double>(samples) * static_cast<double>(periodNs) * 1e-9) + " at " +
           units::timeText(periodNs) + ")";
}

std::string asked(const DepthRequest& request, int64_t periodNs) {
    // A request made in time alone shows both the time and the count it comes to at this interval;
    // otherwise the count says enough.
    if (request.timeNs && !request.samples)
        return units::timeText(*request.timeNs) + " (" + std::to_string(samplesNeeded(request, periodNs)) +
               " samples at " + units::timeText(periodNs) + ")";
    return std::to_string(samplesNeeded(request, periodNs)) + " samples";
}

// No mode holds the request: name the deepest that takes the channels at periodNs, or the mode given.
[[noreturn]] void notHeld(const DepthRequest& request, int32_t deviceType, int64_t periodNs,
                          const std::string& mode, bool automatic) {
    const std::string model = modelName(deviceType);
    std::optional<session::ModeDepth> deepest;
    for (const auto& m : session::modeDepths(deviceType)) {
        // Without a mode, channels and interval filter the list; with one, the name alone decides.
        // Each match replaces the one before, so the last in modeDepths' order is the one named.
        if (mode.empty() ? m.channels >= request.channels && m.finestNs <= periodNs : m.mode == mode)
            deepest = m;
    }
    if (!deepest) {
        throw CliError(kExitUsage, "no circuit mode of the " + model + " samples " +
                                       std::to_string(request.channels) + " channels at " +
                                       units::timeText(periodNs) +
                                       " (a coarser --interval, or --interval auto)");
    }
    const std::string what =
        mode.empty() ? "the deepest circuit mode of the " + model + ", " + quoted(deepest->mode) + ","
                     : "mode " + quoted(deepest->mode);
    if (!request.timeNs || request.samples) {
        throw CliError(kExitUsage, "--samples asks for " + asked(request, periodNs) + ", but " + what +
                                       " holds " + std::to_string(deepest->samples) + " samples");
    }
    // The advice differs because an automatic choice has already tried the coarser intervals,
    // while a fixed one leaves them open to the user.
    throw CliError(kExitUsage,
                   "--time asks for " + asked(request, periodNs) + ", but " + what + " holds " +
                       holding(deepest->samples, periodNs) +
                       (automatic ? " at its coarsest interval"
                                  : "; a coarser --interval, or --interval auto, holds more time"));
}

}  // namespace

DepthRequest depthRequestFrom(const OutputPlan& out) {
    DepthRequest request;
    request.samples = out.samples;
    request.timeNs = out.timeNs;
    request.first = out.range.first;
    request.end = out.range.end;
    // At least one channel, even when no names were given.
    request.channels = std::max<int>(1, static_cast<int>(out.names.size()));
    // -C by number or CHn: the channel must exist; names are known only once the channels are.
    const std::string enabled = out.enable.value_or("");
    // A view into enabled, which therefore has to outlive the loop.
    std::string_view text = enabled;
    while (!text.empty()) {
        const auto comma = text.find(',');
        std::string_view item = text.substr(0, comma);
        text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
        if (item.starts_with("CH")) item.remove_prefix(2);
        // The highest number counts, not how many are listed: "CH3,7,clk" gives 7. Items that are
        // not numbers from 1 to 32 are passed over here.
        if (const auto n = parseInteger(item); n && *n >= 1 && *n <= 32)
            request.channels = std::max(request.channels, static_cast<int>(*n));
    }
    return request;
}

// Counts from the capture's start, so a range's first sample is added to the samples or time
// wanted after it. The largest demand wins: first 100, end 400 and 500 samples need max(400, 600)
// = 600. With nothing asked, end is -1 and the result is 1.
int64_t samplesNeeded(const DepthRequest& request, int64_t periodNs) {
    int64_t need = std::max<int64_t>(request.end, request.first + 1);
    if (request.samples) need = std::max(need, request.first + *request.samples);
    if (request.timeNs) need = std::max(need, request.first + session::samplesFor(*request.timeNs, periodNs));
    return need;
}

DepthChoice chooseDepth(const DepthRequest& request, int32_t deviceType, std::optional<int> fixedInterval,
                        const std::string& mode) {
    const auto ns = intervalNs();
    const std::string preferred = mode.empty() ? std::string(modes::startupMode(deviceType)) : mode;
    auto holds = [&](int i) -> std::optional<session::ModeDepth> {
        const session::CaptureNeed need{request.channels, samplesNeeded(request, ns[i])};
        const auto chosen = session::chooseMode(deviceType, need, ns[i], preferred);
        // The preferred mode is a preference to chooseMode, which may return another; when the
        // user named the mode, another one is no answer.
        if (chosen && !mode.empty() && chosen->mode != mode) return std::nullopt;
        return chosen;
    };
    if (fixedInterval && !mode.empty()) return {mode, *fixedInterval};  // its depth is checked once known
    if (fixedInterval) {
        const auto chosen = holds(*fixedInterval);
        if (!chosen) notHeld(request, deviceType, ns[*fixedInterval], mode, false);
        return {std::string(chosen->mode), *fixedInterval};
    }
    // The first interval that holds the request wins, so the order of analyzerIntervals decides. A
    // time request shrinks along the way: 1 ms is 200000 samples at 5 ns but 100000 at 10 ns.
    for (int i = 0; i < static_cast<int>(ns.size()); ++i) {
        if (const auto chosen = holds(i)) return {std::string(chosen->mode), i};
    }
    notHeld(request, deviceType, ns.back(), mode, true);
}

void requireDepth(const DepthRequest& request, int64_t periodNs, int64_t dataCount, const std::string& mode,
                  int analyzer) {
    if (!request.any()) return;
    // Without a positive period a time cannot be turned into samples, so the range and sample
    // count alone are checked.
    const int64_t need = periodNs > 0 ? samplesNeeded(request, periodNs)
                                      : std::max(request.end, request.first + request.samples.value_or(1));
    if (need <= dataCount) return;
    throw CliError(kExitUsage, "--samples/--time/--range ask for " + std::to_string(need) +
                                   " samples, but analyzer " + std::to_string(analyzer) + " of mode " +
                                   quoted(mode) + " holds " + std::to_string(dataCount));
}

}  // namespace vantix::cli
