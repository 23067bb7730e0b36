// SPDX-License-Identifier: MIT
// Protocol decoding on libsigrokdecode through the decoding module.
#include "cli/Decoding.h"

#include <algorithm>
#include <cstdio>

#include "cli/Device.h"
#include "common/TerminalText.h"
#include "decode/Decoders.h"
#include "decode/Output.h"
#include "decode/Spec.h"

namespace vantix::cli {
namespace {

// The channels as -P names them. In a session whose probe numbers have gaps (probes 1, 3 and 6
// recorded), CHn is sigrok's probe n, as sigrok-cli numbers it, not the nth channel kept.
struct Numbering {
    // With gaps this is indexed by probe number less one and is as long as the highest probe
    // number; a probe that was not recorded has an empty name.
    std::vector<std::string> names;
    int channels = 0;
    // Empty when probe numbers and channel positions agree, which parseStacks takes to mean that
    // no bit needs translating.
    std::vector<int> position;  // of probe n - 1 among the capture's channels; -1 when not recorded
};

Numbering numberingOf(const std::vector<std::string>& names, int channels, const std::vector<int>& probes) {
    // Relies on probes being distinct and ascending from 1, so that the last is the highest.
    // Probes 1, 2, 3 with three channels have no gap and pass unchanged; 1, 3, 6 with three
    // channels end in 6 and need the table.
    if (probes.empty() || probes.back() == channels) return {names, channels, {}};
    Numbering out{std::vector<std::string>(probes.back()), probes.back(),
                  std::vector<int>(probes.back(), -1)};
    // For probes 1, 3 and 6, position becomes 0, -1, 1, -1, -1, 2.
    for (std::size_t c = 0; c < probes.size(); ++c) {
        out.names[probes[c] - 1] = c < names.size() ? names[c] : std::string();
        out.position[probes[c] - 1] = static_cast<int>(c);
    }
    return out;
}

std::vector<decode::Stack> parseStacks(const DecodePlan& plan, const Numbering& numbering) {
    std::vector<decode::Stack> stacks;
    for (const auto& text : plan.stacks) {
        std::string error;
        auto stack = decode::parseStack(text, numbering.names, numbering.channels, &error);
        if (!stack) {
            // A name with no near decoder gets the way to see them all.
            if (error.starts_with("unknown decoder") && error.find("did you mean") == std::string::npos)
                error += "; vantix decode -L lists the installed decoders";
            throw CliError(kExitUsage, "-P " + text + ": " + error);
        }
        for (auto& setup : *stack) {
            for (auto& [id, bit] : setup.channels) {
                if (numbering.position.empty()) continue;
                if (numbering.position[bit] < 0) {
                    throw CliError(kExitUsage, "-P " + text + ": " + setup.id + ": channel " + id + " on CH" +
                                                   std::to_string(bit + 1) +
                                                   ": the file did not record probe " +
                                                   std::to_string(bit + 1));
                }
                bit = numbering.position[bit];
            }
        }
        stacks.push_back(std::move(*stack));
    }
    return stacks;
}

// For channels that are numbered without gaps: the empty position table leaves the bits as parsed.
std::vector<decode::Stack> parseStacks(const DecodePlan& plan, const std::vector<std::string>& names,
                                       int channels) {
    return parseStacks(plan, Numbering{names, channels, {}});
}

// The -A texts are resolved against the decoders that a run reports, so this can be called only
// once a run has started or finished.
decode::AnnotationFilter filterFor(const DecodePlan& plan, const std::vector<decode::RunDecoder>& decoders) {
    std::string error;
    auto filter = decode::AnnotationFilter::parse(plan.annotations, decoders, &error);
    if (!filter) throw CliError(kExitUsage, "-A: " + error);
    return *filter;
}

}  // namespace

DecodePlan decodePlanFrom(const ParsedOptions& options) {
    DecodePlan plan;
    plan.stacks = options.all("protocol-decoder");
    plan.annotations = options.all("annotations");
    plan.json = options.has("json");
    plan.verbose = options.has("verbose");
    if (!plan.annotations.empty() && plan.stacks.empty())
        throw CliError(kExitUsage, "-A needs a decoder (-P)");
    return plan;
}

int64_t shortestBitNs(const DecodePlan& plan, const std::vector<std::string>& names, int channels) {
    int64_t shortest = 0;
    for (const auto& text : plan.stacks) {
        std::string error;
        const auto stack = decode::parseStack(text, names, channels, &error);
        if (!stack || stack->empty()) return 0;  // checkDecoders names the fault later
        const auto baud = decode::baudRateOf(stack->front());
        if (!baud) continue;
        // The division is cut to whole nanoseconds: 115200 baud gives 8680. The floor of 1 keeps a
        // rate above 1e9 from giving 0, which here means that no baud rate was found.
        const int64_t bitNs = std::max<int64_t>(static_cast<int64_t>(1e9 / *baud), 1);
        if (shortest == 0 || bitNs < shortest) shortest = bitNs;
    }
    return shortest;
}

void checkDecoders(const DecodePlan& plan, const std::vector<std::string>& names, int channels) {
    if (!plan.any()) return;
    const auto stacks = parseStacks(plan, names, channels);
    std::string error;
    // A trial run checks decoders, channels and options; the rate only has to be known.
    const auto run = decode::Run::start(stacks, {capture::unitSizeFor(channels), 1'000'000}, &error);
    if (!run) throw CliError(kExitUsage, error);
    // The filter itself is dropped; the call is made for the usage error it throws on a bad -A.
    filterFor(plan, run->decoders());
}

void checkDecoders(const DecodePlan& plan, const capture::LogicCapture& capture) {
    if (!plan.any()) return;
    const auto stacks = parseStacks(plan, numberingOf(capture.names, capture.channels, capture.probes));
    std::string error;
    // The trial rate is fixed and the capture's own is not consulted, so a file without a rate is
    // not refused at this point for lacking one.
    const auto run = decode::Run::start(stacks, {capture::unitSizeFor(capture.channels), 1'000'000}, &error);
    if (!run) throw CliError(kExitUsage, error);
    filterFor(plan, run->decoders());
}

namespace {

decode::OutputStyle styleOf(const DecodePlan& plan) {
    // JSON wins when both --json and --verbose are given.
    return plan.json      ? decode::OutputStyle::Json
           : plan.verbose ? decode::OutputStyle::Verbose
                          : decode::OutputStyle::Plain;
}

void printAnnotations(const std::vector<decode::Annotation>& annotations,
                      const std::vector<decode::RunDecoder>& decoders, const decode::AnnotationFilter& filter,
                      decode::OutputStyle style) {
    for (const auto& a : annotations) {
        if (!filter.shows(a, decoders)) continue;
        const std::string line = decode::annotationLine(a, decoders, style) + "\n";
        std::fwrite(line.data(), 1, line.size(), stdout);
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        throw CliError(kExitOutput, "cannot write standard output");
}

}  // namespace

// What has to last from one feed to the next. It is created whole or not at all: a null state_
// means that the plan had no decoders.
struct DecodeStream::State {
    std::unique_ptr<decode::Run> run;
    decode::AnnotationFilter filter;
    decode::OutputStyle style;
};

DecodeStream::DecodeStream(const DecodePlan& plan, const capture::LogicCapture& header) {
    if (!plan.any()) return;
    const auto stacks = parseStacks(plan, numberingOf(header.names, header.channels, header.probes));
    std::string error;
    auto run = decode::Run::start(stacks, {header.unitSize, header.sampleRateHz}, &error);
    if (!run) throw CliError(kExitUsage, error);
    // Nothing cancels a command-line run: each handoff to the decoders' thread costs, so hand them a
    // session chunk at once, as sigrok-cli does.
    run->chunkSamples = uint64_t{1} << 22;
    auto filter = filterFor(plan, run->decoders());
    state_ = std::make_unique<State>(State{std::move(run), std::move(filter), styleOf(plan)});
}

// Defined where State is complete, which the unique_ptr needs in order to delete it.
DecodeStream::~DecodeStream() = default;

void DecodeStream::feed(const uint8_t* samples, uint64_t count) {
    if (!state_) return;
    const bool ok = state_->run->feed(samples, count);
    // Annotations are taken and printed before ok is tested, so what was decoded ahead of a
    // failure still reaches the output.
    printAnnotations(state_->run->takeAnnotations(), state_->run->decoders(), state_->filter, state_->style);
    if (!ok) throw CliError(kExitFailure, state_->run->error());
}

void decodeAndPrint(const DecodePlan& plan, const capture::LogicCapture& capture) {
    // The same run as a streamed file's, so a capture gives the same lines in the same order
    // whether it is decoded live, from a session file or from a VCD.
    DecodeStream stream(plan, capture);
    stream.feed(capture.data.data(), static_cast<uint64_t>(capture.sampleCount));
}

void listDecoders() {
    std::string error;
    const auto& decoders = decode::installedDecoders(&error);
    if (decoders.empty()) throw CliError(kExitFailure, error);
    std::size_t width = 0;
    for (const auto& d : decoders) width = std::max(width, d.id.size());
    for (const auto& d : decoders)
        std::printf("%-*s  %s\n", static_cast<int>(width), d.id.c_str(), terminalText(d.longName).c_str());
}

}  // namespace vantix::cli
