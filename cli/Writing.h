// SPDX-License-Identifier: MIT
// What capture and convert share: the output options (-o, -f, -c, -r, --samples, --time, -C,
// --clock-rate), checked before anything is captured or read, and the writing itself.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "capture/LogicCapture.h"
#include "cli/Options.h"
#include "export/CaptureExport.h"

namespace vantix::cli {

inline constexpr OptionSpec kOutputOption{
    "output", 'o', Value::Required, "FILE",
    "write to FILE; '-' is standard output (default: the terminal view on standard output)"};
inline constexpr OptionSpec kFormatOption{"format", 'f', Value::Required, "FORMAT",
                                          "sr, vcd, csv, bin, png or ascii (default: FILE's extension)"};
inline constexpr OptionSpec kNamesOption{"channels", 'c', Value::Required, "LIST",
                                         "channel names, e.g. 1=CLK,2=DATA (the others: CH1, CH2, ...)"};
inline constexpr OptionSpec kRangeOption{"range", 'r', Value::Required, "FIRST:END",
                                         "write samples FIRST to END-1 only (either may be left out)"};
inline constexpr OptionSpec kSamplesOption{"samples", 0, Value::Required, "N",
                                           "write only the first N samples (of the range)"};
inline constexpr OptionSpec kTimeOption{"time", 0, Value::Required, "TIME",
                                        "write only the first TIME of the range, e.g. 500us, 1ms"};
inline constexpr OptionSpec kEnableOption{"channels-enable", 'C', Value::Required, "LIST",
                                          "write only these channels, by name or number: CLK,3,5"};

struct OutputPlan {
    std::optional<std::string> output;  // "-" for standard output
    exporter::Format format = exporter::Format::Ascii;
    std::vector<std::string> names;
    SampleRange range;
    std::optional<int64_t> samples;
    std::optional<int64_t> timeNs;
    std::optional<std::string> enable;  // checked once the channels are known
};

// The output options, or a usage error; a file that cannot be created is a failure (exit 1).
// Standard output takes any format but needs one named when there is no file name to tell it.
OutputPlan outputPlanFrom(const ParsedOptions& options);
// Fail when the output cannot be created; nothing is left behind.
void checkOutputFirst(const OutputPlan& plan);

// The samples to write of a capture of sampleCount samples at periodNs (0: unknown): the range,
// then --samples and --time. A range beyond the capture, or a capture of no samples, is a usage
// error naming the source ("analyzer 1 captures", "the file has").
exporter::Range exportRange(const OutputPlan& plan, int64_t sampleCount, int64_t periodNs, uint64_t rateHz,
                            const std::string& source);

// The channels -C keeps, as bits (0 = the first channel), in the order given; every channel
// without -C. A number n (or CHn) is the channel numbered n: in a session that recorded only some
// probes (probes holds their numbers) sigrok's probe n, as -P names it, a probe not recorded refused.
std::vector<int> enabledChannels(const OutputPlan& plan, const std::vector<std::string>& names, int channels,
                                 const std::vector<int>& probes = {});

// The capture with only these channels, packed, and names to match.
capture::LogicCapture selectChannels(const capture::LogicCapture& capture, const std::vector<int>& bits);
// count samples of unitSize bytes each with only these channels, packed into out (resized).
void selectChannels(const uint8_t* samples, int64_t count, int unitSize, const std::vector<int>& bits,
                    std::vector<uint8_t>& out);

// Write the capture as the plan says: a file, standard output, or the terminal view (width).
void writeOutput(const OutputPlan& plan, const exporter::Capture& capture, exporter::Range range, int width);

}  // namespace vantix::cli
