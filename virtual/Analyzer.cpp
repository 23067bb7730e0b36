// SPDX-License-Identifier: MIT
#include "virtual/Analyzer.h"

#include "common/protocol/Commands.h"
#include "common/protocol/Status.h"
#include "virtual/Properties.h"

namespace vantix::virt {

Analyzer::Analyzer(const ModuleSpec& spec, const AnalyzerSetup& setup, const ModuleHost& host)
    : Module(spec),
      setup_(setup),
      host_(host),
      dataCount_(analyzerDataCount(spec)),
      random_((setup.seed * 2654435761u + spec.number + 1) | 1u) {}  // xorshift must not start at 0

std::vector<uint8_t> Analyzer::command(int code, std::span<const uint8_t> payload, Nanos now) {
    switch (code) {
        case cmd::kStartCapture:
            start(now);
            break;
        case cmd::kStopCapture:
            if (captured_ && now < endAt_) endAt_ = now;
            stopDoneAt_ = now + setup_.stopDelay;
            break;
        case cmd::kSetSampleInterval:
            // An unknown code leaves the interval as it was, as the hardware's decoder would.
            if (auto interval = analyzerInterval(payloadWord(payload))) interval_ = *interval;
            break;
        case cmd::kReadoutPrepare:
            readPosition_ = 0;
            break;
        case cmd::kReadCapture64:
            return read(false);
        case cmd::kReadCapture2048:
            return read(true);
        default:
            break;  // set-up values (34..39), prefill done (40) and the like need no action here
    }
    return {};
}

uint32_t Analyzer::status(Nanos now) {
    uint32_t word = alignment_;
    if (captured_ && now < endAt_) word |= status::kCapturing;
    if (now < stopDoneAt_) word |= status::kAnalyzerStopping;
    return word;
}

void Analyzer::start(Nanos now) {
    // xorshift: a capture's start lands anywhere within a memory word, differently each time.
    random_ ^= random_ << 13;
    random_ ^= random_ >> 17;
    random_ ^= random_ << 5;
    alignment_ = forcedAlignment_.value_or(random_) & kAlignmentBits;
    captured_ = true;
    triggerAt_ = now + setup_.armDelay;
    endAt_ = triggerAt_ + interval_ * dataCount_;
    materialized_ = false;
    memory_.clear();
    readPosition_ = 0;
}

void Analyzer::materialize() {
    if (materialized_ || !captured_) return;
    const Packing packing = packingFor(spec(), alignment_, setup_.windowShift);
    const Nanos trigger = triggerAt_;
    const Nanos interval = interval_;
    memory_ =
        packCapture(packing, dataCount_, [&](int64_t s) { return host_.inputAt(trigger + interval * s, s); });
    materialized_ = true;
}

std::vector<uint8_t> Analyzer::read(bool wideForm) {
    materialize();
    const ReadShape shape = readShape(wideForm, spec().number, setup_.productId);
    const std::size_t replyWords = wideForm ? cmd::kCapture2048ReplyBytes / 4 : cmd::kCapture64ReplyBytes / 4;
    std::vector<uint8_t> reply;
    reply.reserve(replyWords * 4);
    auto at = [&](std::size_t pos) { return pos < memory_.size() ? memory_[pos] : 0u; };
    for (std::size_t i = 0; i < replyWords; ++i) {
        if (!shape.evenWordsOnly) {
            appendWord(reply, at(readPosition_ + i));
        } else if (i % 2 == 0) {
            appendWord(reply, at(readPosition_ + i / 2));
        } else {
            // The odd words carry the other half of the bus, which the readout ignores.
            appendWord(reply, ~at(readPosition_ + i / 2));
        }
    }
    readPosition_ += static_cast<std::size_t>(shape.positions);
    return reply;
}

}  // namespace vantix::virt
