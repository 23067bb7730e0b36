// SPDX-License-Identifier: MIT
// Protocol decoding on libsigrokdecode through the decoding module.
#include "Decoding.h"

#include <algorithm>
#include <cstdio>

#include "Device.h"
#include "Output.h"
#include "Spec.h"

namespace vantix::cli {
namespace {

std::vector<decode::Stack> parseStacks(const DecodePlan& plan, const std::vector<std::string>& names,
                                       int channels) {
    std::vector<decode::Stack> stacks;
    for (const auto& text : plan.stacks) {
        std::string error;
        auto stack = decode::parseStack(text, names, channels, &error);
        if (!stack) throw CliError(kExitUsage, "-P " + text + ": " + error);
        stacks.push_back(std::move(*stack));
    }
    return stacks;
}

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
    filterFor(plan, run->decoders());
}

void decodeAndPrint(const DecodePlan& plan, const capture::LogicCapture& capture) {
    if (!plan.any()) return;
    const auto stacks = parseStacks(plan, capture.names, capture.channels);
    const decode::Samples samples{capture.data.data(),
                                  static_cast<uint64_t>(capture.sampleCount),
                                  {capture.unitSize, capture.sampleRateHz}};
    const decode::Result result = decode::decodeAll(stacks, samples);
    if (result.decoders.empty()) throw CliError(kExitUsage, result.error);
    const auto filter = filterFor(plan, result.decoders);
    const auto style = plan.json      ? decode::OutputStyle::Json
                       : plan.verbose ? decode::OutputStyle::Verbose
                                      : decode::OutputStyle::Plain;
    for (const auto& a : result.annotations) {
        if (!filter.shows(a, result.decoders)) continue;
        const std::string line = decode::annotationLine(a, result.decoders, style) + "\n";
        std::fwrite(line.data(), 1, line.size(), stdout);
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        throw CliError(kExitOutput, "cannot write standard output");
    if (!result.error.empty()) throw CliError(kExitFailure, result.error);
}

}  // namespace vantix::cli
