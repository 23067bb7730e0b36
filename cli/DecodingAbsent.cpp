// SPDX-License-Identifier: MIT
// Built without libsigrokdecode: asking to decode is refused with the reason.
#include "cli/Decoding.h"
#include "cli/Device.h"

namespace vantix::cli {
namespace {

// Answers the decoding calls in a build without libsigrokdecode: a plan with a decoder ends in
// notBuilt, and an empty plan passes through without effect. Commands can therefore make the same
// calls in either build.
[[noreturn]] void notBuilt() {
    throw CliError(kExitFailure,
                   "protocol decoding is not built (libsigrokdecode was missing at build time)");
}

}  // namespace

DecodePlan decodePlanFrom(const ParsedOptions& options) {
    DecodePlan plan;
    plan.stacks = options.all("protocol-decoder");
    plan.annotations = options.all("annotations");
    // An -A without -P is refused here as well, with the same reason.
    if (plan.any() || !plan.annotations.empty()) notBuilt();
    return plan;
}

int64_t shortestBitNs(const DecodePlan&, const std::vector<std::string>&, int) {
    // The same answer as for decoders without a baud rate.
    return 0;
}

void checkDecoders(const DecodePlan& plan, const std::vector<std::string>&, int) {
    if (plan.any()) notBuilt();
}

void checkDecoders(const DecodePlan& plan, const capture::LogicCapture&) {
    if (plan.any()) notBuilt();
}

void decodeAndPrint(const DecodePlan& plan, const capture::LogicCapture&) {
    if (plan.any()) notBuilt();
}

void listDecoders() {
    notBuilt();
}

// Empty, but it must be complete for the unique_ptr to delete it.
struct DecodeStream::State {};

DecodeStream::DecodeStream(const DecodePlan& plan, const capture::LogicCapture&) {
    if (plan.any()) notBuilt();
}

DecodeStream::~DecodeStream() = default;

// Reached only with a plan that has no decoders, since the constructor throws otherwise.
void DecodeStream::feed(const uint8_t*, uint64_t) {}

}  // namespace vantix::cli
