// SPDX-License-Identifier: MIT
// The output options and writing a capture as they ask.
#include "cli/Writing.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <iostream>

#include "cli/Device.h"

namespace vantix::cli {

OutputPlan outputPlanFrom(const ParsedOptions& options) {
    OutputPlan plan;
    plan.output = options.get("output");
    if (auto name = options.get("format")) {
        const auto f = exporter::formatByName(*name);
        if (!f)
            throw CliError(kExitUsage,
                           "--format: unknown format '" + *name + "' (sr, vcd, csv, bin, png, ascii)");
        plan.format = *f;
        if (!plan.output && plan.format != exporter::Format::Ascii) {
            throw CliError(kExitUsage, "--format " + *name + " needs an output file (-o FILE)");
        }
    } else if (plan.output == "-") {
        plan.format = exporter::Format::Ascii;
    } else if (plan.output) {
        const auto f = exporter::formatByPath(*plan.output);
        if (!f)
            throw CliError(kExitUsage,
                           "cannot tell the format of '" + *plan.output + "'; name it with --format");
        plan.format = *f;
    }
    if (auto text = options.get("channels")) {
        std::string error;
        auto parsed = parseChannelNames(*text, &error);
        if (!parsed) throw CliError(kExitUsage, error);
        plan.names = std::move(*parsed);
    }
    if (auto text = options.get("range")) {
        auto parsed = parseSampleRange(*text);
        if (!parsed) throw CliError(kExitUsage, "--range: '" + *text + "' is not FIRST:END with FIRST < END");
        plan.range = *parsed;
    }
    if (auto text = options.get("samples")) {
        const auto n = parseInteger(*text);
        if (!n || *n < 1) throw CliError(kExitUsage, "--samples: '" + *text + "' is not a number from 1 on");
        plan.samples = *n;
    }
    if (auto text = options.get("time")) {
        const auto ns = parseTimeNs(*text);
        if (!ns || *ns < 1)
            throw CliError(kExitUsage, "--time: '" + *text + "' is not a time like 500us or 1ms");
        plan.timeNs = *ns;
    }
    plan.enable = options.get("channels-enable");
    return plan;
}

void checkOutputFirst(const OutputPlan& plan) {
    // The terminal view and standard output create no file, so there is nothing to probe.
    if (!plan.output || *plan.output == "-") return;
    const std::string reason = exporter::checkOutput(*plan.output);
    if (!reason.empty()) throw CliError(kExitOutput, reason);
}

exporter::Range exportRange(const OutputPlan& plan, int64_t sampleCount, int64_t periodNs, uint64_t rateHz,
                            const std::string& source) {
    // Must precede the range test: with no samples, even the default range would fail there and
    // the message would read "0..-1".
    if (sampleCount < 1) throw CliError(kExitUsage, source + " no samples");
    // An open end is negative and so passes the second comparison; line it up with the default
    // chosen below.
    if (plan.range.first >= sampleCount || plan.range.end > sampleCount) {
        throw CliError(kExitUsage,
                       "--range: " + source + " samples 0.." + std::to_string(sampleCount - 1) + " only");
    }
    const int64_t end = plan.range.end < 0 ? sampleCount : plan.range.end;
    int64_t count = end - plan.range.first;
    // The limits combine by taking the smallest: range 100:200 with --samples 30 gives first 100,
    // count 30.
    if (plan.samples) count = std::min(count, *plan.samples);
    if (plan.timeNs) {
        if (periodNs <= 0 && rateHz == 0)
            throw CliError(kExitUsage, "--time: the sample rate is unknown; use --samples");
        // The samples that start before TIME: ceil(TIME / period).
        const long double samples = rateHz != 0 ? static_cast<long double>(*plan.timeNs) * rateHz / 1e9L
                                                : static_cast<long double>(*plan.timeNs) / periodNs;
        // Comparing before the cast keeps a huge TIME from overflowing int64_t. The small
        // subtraction stops rounding noise just above a whole number from adding a sample.
        if (samples < static_cast<long double>(count))
            count = static_cast<int64_t>(std::ceil(samples - 1e-9L));
    }
    // A range such as 100: still counts as whole, giving first 100 and count -1; any explicit
    // limit yields a real count.
    const bool whole = plan.range.end < 0 && !plan.samples && !plan.timeNs;
    return {plan.range.first, whole ? -1 : count};
}

std::vector<int> enabledChannels(const OutputPlan& plan, const std::vector<std::string>& names, int channels,
                                 const std::vector<int>& probes) {
    std::vector<int> bits;
    if (!plan.enable) {
        for (int c = 0; c < channels; ++c) bits.push_back(c);
        return bits;
    }
    std::string_view text = *plan.enable;
    while (true) {
        const auto comma = text.find(',');
        const std::string_view item = text.substr(0, comma);
        int bit = -1;
        for (int c = 0; c < channels && bit < 0; ++c) {
            if (c < static_cast<int>(names.size()) && names[c] == item) bit = c;
        }
        const std::string_view number = item.starts_with("CH") ? item.substr(2) : item;
        const auto n = parseInteger(number);
        if (bit < 0 && n && !probes.empty()) {
            const auto at = std::find(probes.begin(), probes.end(), *n);
            if (at != probes.end()) {
                bit = static_cast<int>(at - probes.begin());
            } else if (*n >= 1 && *n <= probes.back()) {
                throw CliError(kExitUsage, "--channels-enable: '" + std::string(item) +
                                               "': the file did not record probe " + std::to_string(*n));
            }
        } else if (bit < 0 && n && *n >= 1 && *n <= channels) {
            bit = static_cast<int>(*n - 1);
        }
        if (bit < 0) {
            throw CliError(kExitUsage, "--channels-enable: '" + std::string(item) + "' is none of the " +
                                           std::to_string(channels) + " channels");
        }
        bits.push_back(bit);
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return bits;
}

capture::LogicCapture selectChannels(const capture::LogicCapture& capture, const std::vector<int>& bits) {
    capture::LogicCapture out;
    out.channels = static_cast<int>(bits.size());
    out.unitSize = capture::unitSizeFor(out.channels);
    out.sampleCount = capture.sampleCount;
    out.sampleRateHz = capture.sampleRateHz;
    for (const int bit : bits) out.names.push_back(capture.names[bit]);
    selectChannels(capture.data.data(), capture.sampleCount, capture.unitSize, bits, out.data);
    return out;
}

void selectChannels(const uint8_t* samples, int64_t count, int unitSize, const std::vector<int>& bits,
                    std::vector<uint8_t>& out) {
    const int unit = capture::unitSizeFor(static_cast<int>(bits.size()));
    out.assign(static_cast<std::size_t>(count) * unit, 0);
    for (int64_t i = 0; i < count; ++i, samples += unitSize) {
        uint64_t word = 0;
        for (int b = 0; b < unitSize; ++b) word |= uint64_t{samples[b]} << (8 * b);
        uint8_t* at = out.data() + i * unit;
        for (std::size_t k = 0; k < bits.size(); ++k) {
            if ((word >> bits[k]) & 1u) at[k / 8] |= static_cast<uint8_t>(1u << (k % 8));
        }
    }
}

void writeOutput(const OutputPlan& plan, const exporter::Capture& capture, exporter::Range range, int width) {
    if (!plan.output || (*plan.output == "-" && plan.format == exporter::Format::Ascii)) {
        exporter::writeAscii(std::cout, capture, range, width);
        // Flushing first makes a failure of still-buffered text show up in the stream test.
        std::cout.flush();
        if (!std::cout) throw CliError(kExitOutput, "cannot write standard output");
        return;
    }
    const std::string error = *plan.output == "-"
                                  ? exporter::writeCaptureFd(STDOUT_FILENO, plan.format, capture, range)
                                  : exporter::writeCapture(*plan.output, plan.format, capture, range);
    if (!error.empty()) throw CliError(kExitOutput, error);
    logStep("wrote " + *plan.output + " (" + std::string(exporter::formatName(plan.format)) + ")");
}

}  // namespace vantix::cli
