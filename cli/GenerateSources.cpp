// SPDX-License-Identifier: MIT
// Sources built into a pattern on the circuit's generator, written to a file or checked through
// a loopback capture.
#include "cli/GenerateSources.h"

#include <algorithm>
#include <cstdio>

#include "cli/CaptureInput.h"
#include "common/protocol/Commands.h"
#include "export/SigrokSessionReader.h"
#include "pattern/Alignment.h"
#include "pattern/Builder.h"
#include "pattern/FromRecording.h"
#include "pattern/SignalText.h"
#include "session/Choices.h"
#ifdef VANTIX_CLI_PATTERN_CHECK
#include "pattern/Check.h"
#endif

namespace vantix::cli {
namespace {

// Turns --signal and --from into a pattern fitted to one generator, then writes it to a file or
// checks it against what an analyzer captured. sourcePlanFrom works on options and files alone and
// runs before the instrument is touched; buildOnGenerator needs a device that is up. Its Built
// result feeds either writeDryRun or, in this order, checkLoopback, captureLoopback and
// compareLoopback. Rows are indexed by channel from 0, and an empty row means the channel is not
// driven and not compared. The later steps rely on the sizes checkLoopback has tested.
constexpr int64_t kCapturePollMs = 5;
// Counted in sleeps of kCapturePollMs, so roughly 2000 status reads.
constexpr int64_t kCaptureTimeoutMs = 10'000;

// A dry run to "-" puts the pattern itself on standard output, so the description moves to
// standard error and does not mix with it.
std::FILE* reportStream(const SourcePlan& plan) {
    return plan.dryRun && plan.out.output == "-" ? stderr : stdout;
}

}  // namespace

SourcePlan sourcePlanFrom(const ParsedOptions& options) {
    SourcePlan plan;
    for (const std::string& text : options.all("signal")) {
        std::string error;
        auto source = pattern::parseSignal(text, &error);
        if (!source) throw CliError(kExitUsage, "--signal " + text + ": " + error);
        plan.signals.push_back(std::move(*source));
    }
    if (auto text = options.get("range")) {
        if (!options.has("from")) throw CliError(kExitUsage, "--range needs --from");
        const auto range = parseSampleRange(*text);
        if (!range) throw CliError(kExitUsage, "--range: '" + *text + "' is not FIRST:END");
        plan.range = *range;
    }
    plan.dryRun = options.has("dry-run");
    plan.verify = options.has("verify");
    if (auto output = options.get("output")) {
        if (!plan.dryRun) throw CliError(kExitUsage, "--output needs --dry-run");
        plan.out.output = *output;
        const auto format =
            *output == "-" ? std::optional(exporter::Format::Ascii) : exporter::formatByPath(*output);
        if (!format)
            throw CliError(kExitUsage, "--output: give a file ending in .sr, .vcd, .csv, .bin, .png or .txt");
        plan.out.format = *format;
    } else if (plan.dryRun) {
        throw CliError(kExitUsage, "--dry-run needs --output FILE");
    }
    if (plan.dryRun && plan.verify) throw CliError(kExitUsage, "--dry-run and --verify exclude each other");
    if (plan.dryRun) checkOutputFirst(plan.out);
    if (auto file = options.get("from")) {
        // Whatever convert reads: a session, a VCD or a CSV, or standard input.
        try {
            plan.recording = readCaptureInput(*file);
        } catch (const CliError& e) {
            throw CliError(e.exitCode, "--from " + std::string(e.what()));
        }
        plan.recordingName = *file;
    }
    if ((plan.dryRun || plan.verify) && !plan.any())
        throw CliError(kExitUsage, "--dry-run and --verify need --signal or --from");
    return plan;
}

Built buildOnGenerator(Device& device, const SourcePlan& plan, int slot, int generatorNumber,
                       int64_t intervalNs, int lengthWords, bool continuous) {
    session::Session& s = device.session;
    pattern::Request q;
    q.sources = plan.signals;
    q.intervalNs = intervalNs;
    q.intervalsNs.clear();
    for (const auto& choice : session::generatorIntervals()) q.intervalsNs.push_back(choice.ns);
    q.generator = {s.channelsOf(slot), s.dataCountOf(slot), s.playsAddressRange(slot),
                   "generator " + std::to_string(generatorNumber), s.samplesPerAddress(slot)};
    q.lengthWords = s.choosesLength(slot) ? lengthWords : 0;
    // capture sources play channels of the --from file; without one, the whole file is replayed.
    if (plan.recording) {
        const capture::LogicCapture& r = *plan.recording;
        if (pattern::giveRecording(q.sources,
                                   {r.data.data(), r.unitSize, r.channels, r.sampleCount, r.sampleRateHz},
                                   plan.range.first, plan.range.end, q.generator.channels)) {
            std::fprintf(stderr, "vantix: warning: %s has %d channels; %s plays the first %d\n",
                         plan.recordingName.c_str(), r.channels, q.generator.name.c_str(),
                         q.generator.channels);
        }
    } else {
        for (const auto& source : q.sources) {
            if (std::holds_alternative<pattern::Replay>(source.kind))
                throw CliError(kExitUsage, "a capture source needs --from FILE.sr");
        }
    }
    pattern::BuildResult result = pattern::build(q);
    if (!result.pattern) throw CliError(kExitUsage, result.error);
    const pattern::Pattern& p = *result.pattern;
    for (const std::string& line : pattern::describe(p, q.generator, continuous || plan.verify))
        std::fprintf(reportStream(plan), "%s\n", line.c_str());
    Built built;
    built.sources = q.sources;
    built.lines = pattern::patternLines(p);
    built.intervalNs = p.intervalNs;
    built.words = p.words;
    built.lengthWords = p.lengthWords;
    built.startAddress = p.startAddress;
    built.endAddress = p.endAddress;
    built.rows.assign(p.rows.begin(), p.rows.end());
    return built;
}

void writeDryRun(const SourcePlan& plan, const Built& built, int channels) {
    // Bytes per sample, enough for one bit per channel.
    const int unit = capture::unitSizeFor(channels);
    std::vector<uint8_t> data(static_cast<std::size_t>(built.words * unit), 0);
    for (int c = 0; c < channels; ++c) {
        const auto& row = built.rows[static_cast<std::size_t>(c)];
        // Channel c is bit c % 8 of byte c / 8 within the sample: c = 9 sets bit 1 of the second
        // byte.
        for (std::size_t i = 0; i < row.size(); ++i)
            if (row[i]) data[i * unit + c / 8] |= static_cast<uint8_t>(1u << (c % 8));
    }
    // Sample rate from the interval: 100 ns gives 10,000,000 Hz. The generator intervals named in
    // the help divide without remainder.
    const auto capture = exporter::packedCapture(data.data(), unit, built.words, channels,
                                                 static_cast<uint64_t>(1'000'000'000 / built.intervalNs));
    writeOutput(plan.out, capture, {}, 80);
}

void checkLoopback(Device& device, const Built& built) {
    session::Session& s = device.session;
    // Analyzer 1 is slot 0, the slot captureLoopback uses as well.
    device.requireSlot(s.hasAnalyzer(0), "analyzer", 1, s.counts[0]);
    // The capture must hold a whole repetition. Otherwise some words would go unchecked, and
    // compareLoopback would index past the samples when it puts them back in order.
    if (s.dataCountOf(0) < built.words) {
        throw CliError(kExitUsage,
                       "--verify: analyzer 1 captures " + std::to_string(s.dataCountOf(0)) +
                           " samples, fewer than the " + std::to_string(built.words) +
                           " words the generator plays; use a deeper circuit or a shorter pattern");
    }
    for (std::size_t c = 0; c < built.rows.size(); ++c) {
        // c counts from 0, so with a 16-channel analyzer c = 16 is the first to fail and is
        // reported as CH17.
        if (!built.rows[c].empty() && static_cast<int>(c) >= s.channelsOf(0))
            throw CliError(kExitUsage, "--verify: analyzer 1 has no CH" + std::to_string(c + 1));
    }
}

std::vector<std::vector<uint8_t>> captureLoopback(Device& device, SignalGuard& guard, const Built& built) {
    session::Session& s = device.session;
    const auto intervals = session::analyzerIntervals();
    // Samples at the generator's interval, so one sample stands for one word; compareLoopback
    // matches them index by index on that basis.
    const auto interval = std::find_if(intervals.begin(), intervals.end(),
                                       [&](const auto& choice) { return choice.ns == built.intervalNs; });
    const int32_t module = s.moduleOf(0);
    requireSent(s.setSampleInterval(0, interval->code), module, cmd::kSetSampleInterval);
    requireSent(s.startCapture(0), module, cmd::kStartCapture);
    // Such an analyzer is given time to prefill, for a span that depends on the interval, and is
    // then told that the prefill is done.
    if (s.needsPrefill(0)) {
        if (!guard.waitMs(s.prefillWaitMs(0, interval->ns))) throw CliError(kExitInterrupted, "interrupted");
        requireSent(s.endPrefill(0), module, cmd::kPrefillDone);
    }
    // Declared outside the loop because readCapture needs the status word that ended it.
    uint32_t word = 0;
    for (int64_t waited = 0;; waited += kCapturePollMs) {
        if (!guard.waitMs(kCapturePollMs)) throw CliError(kExitInterrupted, "interrupted");
        word = device.status(module);
        if (!session::Session::captureRunning(word)) break;
        // Tested after the status, so a capture that ends on the last poll still counts.
        if (waited >= kCaptureTimeoutMs) throw CliError(kExitFailure, "--verify: the capture did not end");
    }
    const int32_t readout = s.readCapture(0, word);
    if (readout != VANTIX_OK) throw CliError(kExitFailure, "ReadLogiData: " + describeResult(readout));
    // Channels that are not driven keep an empty row, which compareLoopback skips.
    std::vector<std::vector<uint8_t>> captured(built.rows.size());
    const auto& slot = session::captureBuffer()[0];
    for (std::size_t c = 0; c < built.rows.size(); ++c) {
        if (built.rows[c].empty()) continue;
        captured[c].resize(static_cast<std::size_t>(s.dataCountOf(0)));
        // Reduced to 0 or 1, because compareLoopback shifts each value into its channel's bit and
        // a larger one would spill into the next channels.
        for (std::size_t i = 0; i < captured[c].size(); ++i) captured[c][i] = slot[c][i] != 0;
    }
    return captured;
}

int compareLoopback(const Built& built, const std::vector<std::vector<uint8_t>>& captured) {
    const auto words = static_cast<std::size_t>(built.words);
    std::size_t samples = 0;
    for (const auto& row : captured) samples = std::max(samples, row.size());
    // The driven channels as one word a sample, of the capture and of the pattern.
    std::vector<uint32_t> got(samples, 0), want(words, 0);
    for (std::size_t c = 0; c < captured.size(); ++c) {
        if (captured[c].empty()) continue;
        for (std::size_t i = 0; i < samples; ++i) got[i] |= uint32_t{captured[c][i]} << c;
        for (std::size_t j = 0; j < words; ++j) want[j] |= uint32_t{built.rows[c][j]} << c;
    }
    // The generator runs on while the analyzer starts at any word: find the word it started at.
    const pattern::Alignment found = pattern::align(want, got);
    const std::optional<std::size_t> phase = found.phase;
    if (!phase) {
        const uint32_t differ = got[found.matched] ^ want[(found.matched + found.bestPhase) % words];
        std::size_t channel = 0;
        while (channel < 31 && !((differ >> channel) & 1u)) ++channel;
        std::printf(
            "verify: the capture differs from the pattern: CH%zu at capture sample %zu (best alignment: "
            "word %zu)\n",
            channel + 1, found.matched, found.bestPhase);
        return kExitFailure;
    }
    std::printf("verify: %zu captured samples are the pattern from word %zu on\n", samples, *phase);
#ifdef VANTIX_CLI_PATTERN_CHECK
    // One repetition from word 0, as the decoders read it.
    std::vector<uint8_t> packed(words * 4, 0);
    for (std::size_t c = 0; c < captured.size(); ++c) {
        if (captured[c].empty()) continue;
        for (std::size_t j = 0; j < words; ++j) {
            const std::size_t i = (j + words - *phase) % words;
            if (captured[c][i]) packed[j * 4 + c / 8] |= static_cast<uint8_t>(1u << (c % 8));
        }
    }
    int status = 0;
    for (const auto& check :
         pattern::checkProtocols(built.sources, packed.data(), built.words, built.intervalNs)) {
        auto joined = [](const std::vector<std::string>& texts) {
            std::string out;
            for (const auto& t : texts) out += (out.empty() ? "" : " ") + t;
            return out;
        };
        if (check.matches()) {
            std::printf("verify: %s: decoded as sent (%s)\n", check.label.c_str(),
                        joined(check.decoded).c_str());
        } else {
            std::printf("verify: %s: decoded '%s', sent '%s'%s\n", check.label.c_str(),
                        joined(check.decoded).c_str(), joined(check.expected).c_str(),
                        check.error.empty() ? "" : (": " + check.error).c_str());
            status = kExitFailure;
        }
    }
    return status;
#else
    std::printf("verify: protocol decoding is not built (libsigrokdecode); samples compared only\n");
    return 0;
#endif
}

}  // namespace vantix::cli
