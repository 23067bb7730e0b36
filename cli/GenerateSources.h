// SPDX-License-Identifier: MIT
// vantix generate with sources instead of bits: --signal and --from/--range build the pattern on
// the generator the circuit has (pattern/), --dry-run writes it to a file instead of playing it,
// and --verify plays it on a loopback circuit, captures it and reads it back.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "capture/LogicCapture.h"
#include "cli/Device.h"
#include "cli/Options.h"
#include "cli/Writing.h"
#include "pattern/Sources.h"

namespace vantix::pattern {
struct Pattern;
}

namespace vantix::cli {

inline constexpr OptionSpec kSignalOption{
    "signal", 's', Value::Required, "CHANNELS=SOURCE",
    "a source, e.g. CH1=clock:1MHz or CH1..CH3=spi:1MHz:A55A (repeatable)"};
inline constexpr OptionSpec kFromOption{
    "from", 0, Value::Required, "FILE.sr",
    "replay a capture on the same channels (all, or those capture sources name)"};
inline constexpr OptionSpec kReplayRangeOption{"range", 'r', Value::Required, "FIRST:END",
                                               "with --from: replay samples FIRST to END-1 only"};
inline constexpr OptionSpec kDryRunOption{"dry-run", 0, Value::None, "",
                                          "build the pattern and write it to --output instead of playing it"};
inline constexpr OptionSpec kPatternOutputOption{"output", 'o', Value::Required, "FILE",
                                                 "with --dry-run: the file (.sr, .vcd, .csv, .png or .txt)"};
inline constexpr OptionSpec kVerifyOption{
    "verify", 0, Value::None, "",
    "on a loopback circuit: play, capture on analyzer 1, decode, compare (exit 1 on a difference)"};

struct SourcePlan {
    std::vector<pattern::Source> signals;
    std::optional<capture::LogicCapture> recording;  // --from
    std::string recordingName;
    SampleRange range;
    bool dryRun = false;
    OutputPlan out;
    bool verify = false;
    bool any() const { return !signals.empty() || recording.has_value(); }
};

// The sources and their options, or a usage error; reads the --from file (exit 1 if it cannot).
SourcePlan sourcePlanFrom(const ParsedOptions& options);

// What the builder settled on for the generator.
struct Built {
    std::vector<pattern::Source> sources;
    std::vector<std::string> lines;  // CHn=...
    int64_t intervalNs = 0;
    int64_t words = 0;
    int lengthWords = 0;
    uint32_t startAddress = 0;
    uint32_t endAddress = 0;
    std::vector<std::vector<uint8_t>> rows;  // by channel; empty for channels not driven
};

// Build on the generator in `slot` (intervalNs 0: auto; lengthWords 0: chosen), print the report
// on standard output; a refusal is a usage error naming the reason.
Built buildOnGenerator(Device& device, const SourcePlan& plan, int slot, int generatorNumber,
                       int64_t intervalNs, int lengthWords, bool continuous);

// --dry-run: the pattern as a capture file, channels as the generator has them.
void writeDryRun(const SourcePlan& plan, const Built& built, int channels);

// --verify, before anything plays: analyzer 1 must hold a whole repetition of the driven channels.
void checkLoopback(Device& device, const Built& built);
// --verify, after the generator has started continuously: capture on analyzer 1 at the pattern's
// interval. The caller stops the generator whatever happens.
std::vector<std::vector<uint8_t>> captureLoopback(Device& device, SignalGuard& guard, const Built& built);
// Compare the capture with the pattern and decode its protocol sources; the exit status.
int compareLoopback(const Built& built, const std::vector<std::vector<uint8_t>>& captured);

}  // namespace vantix::cli
