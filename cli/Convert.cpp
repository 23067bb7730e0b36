// SPDX-License-Identifier: MIT
// vantix convert: a saved session file written again in any format, without the instrument.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>

#include "cli/CaptureInput.h"
#include "cli/Commands.h"
#include "cli/Device.h"
#include "cli/Progress.h"
#include "cli/Writing.h"
#include "common/TerminalText.h"
#include "export/CaptureStream.h"
#include "export/SigrokSessionReader.h"

namespace vantix::cli {
namespace {

// Rewrites one stored capture in another format. The options become an OutputPlan, the input is
// read whole into a LogicCapture, names and the channel selection are applied to it, and the
// packed samples go to writeOutput with the range asked for. The order counts: new names are set
// before the channels are selected, because the selection is given the names as they then stand.
constexpr std::array<OptionSpec, 10> kOptions = {{
    kOutputOption,
    kFormatOption,
    kNamesOption,
    kRangeOption,
    kSamplesOption,
    kTimeOption,
    kEnableOption,
    {"width", 'w', Value::Required, "COLUMNS", "width of the terminal view (default 80)"},
    kVerboseOption,
    kHelpOption,
}};

// Names given with -c replace the file's; in a file whose probe numbers have gaps, channel n is
// sigrok's probe n, as for -C and -P.
void applyNames(const OutputPlan& plan, capture::LogicCapture& session) {
    const std::size_t numbered = session.probes.empty() ? static_cast<std::size_t>(session.channels)
                                                        : static_cast<std::size_t>(session.probes.back());
    if (plan.names.size() > numbered) {
        throw CliError(kExitUsage, "--channels names channel " + std::to_string(plan.names.size()) +
                                       ", but the file has " + std::to_string(numbered) + " channels");
    }
    for (std::size_t c = 0; c < plan.names.size(); ++c) {
        if (plan.names[c].empty()) continue;
        std::size_t at = c;
        if (!session.probes.empty()) {
            const auto probe =
                std::find(session.probes.begin(), session.probes.end(), static_cast<int>(c + 1));
            if (probe == session.probes.end()) {
                throw CliError(kExitUsage, "--channels: channel " + std::to_string(c + 1) +
                                               ": the file did not record probe " + std::to_string(c + 1));
            }
            at = static_cast<std::size_t>(probe - session.probes.begin());
        }
        session.names[at] = plan.names[c];
    }
}

void printHelp() {
    std::printf(
        "Usage: vantix convert FILE -o OUT [OPTIONS]\n\n"
        "Write a sigrok session file (this program's, sigrok-cli's or PulseView's), a VCD or this\n"
        "program's CSV in any format; FILE - reads standard input.\n"
        "Names given with -c replace the file's.\n\nOptions:\n%s\n%s",
        optionHelp(kOptions).c_str(), kExitStatusHelp);
}

}  // namespace

namespace {

// The input written as it is read, a block at a time, so memory stays at a block's whatever the
// capture's length: the format streams and so does the input (a file, or standard input through a
// copy of it). False when the input is to be read whole instead.
bool convertStreaming(const OutputPlan& plan, const std::string& path, TerminalProgress& progress) {
    const std::string shown = path == "-" ? "standard input" : path;
    std::unique_ptr<exporter::CaptureStream> stream;
    std::vector<int> bits;
    bool select = false;
    int inUnit = 1;
    std::vector<uint8_t> selected;
    const auto onHeader = [&](const exporter::SessionHeader& header) {
        capture::LogicCapture session = header.capture;
        if (!header.note.empty()) {
            progress.clear();
            std::fprintf(stderr, "vantix: %s\n", vantix::terminalText(shown + ": " + header.note).c_str());
        }
        logStep("read " + shown + ": " + std::to_string(session.channels) + " channels, " +
                std::to_string(session.sampleCount) + " samples");
        applyNames(plan, session);
        const exporter::Range range =
            exportRange(plan, session.sampleCount, 0, session.sampleRateHz, "the file has");
        bits = enabledChannels(plan, session.names, session.channels, session.probes);
        select = plan.enable.has_value();
        inUnit = session.unitSize;
        std::vector<std::string> names;
        for (const int bit : bits) names.push_back(session.names[bit]);
        const int channels = static_cast<int>(bits.size());
        exporter::Capture out =
            exporter::packedCapture(nullptr, capture::unitSizeFor(channels), session.sampleCount, channels,
                                    session.sampleRateHz, std::move(names));
        if (!select) out.unitSize = session.unitSize;
        std::string reason;
        stream = *plan.output == "-"
                     ? exporter::CaptureStream::toFd(STDOUT_FILENO, plan.format, out, range, &reason)
                     : exporter::CaptureStream::toFile(*plan.output, plan.format, out, range, &reason);
        if (!stream) throw CliError(kExitOutput, reason);
        return true;
    };
    const auto onSamples = [&](const uint8_t* samples, int64_t count) {
        if (!select) return stream->write(samples, count);
        selectChannels(samples, count, inUnit, bits, selected);
        return stream->write(selected.data(), count);
    };
    InputProgress reading;
    reading.share = [&](double share) {
        progress.show("converting " + terminalText(shown) + ": " +
                      std::to_string(static_cast<int>(share * 100)) + "%");
    };
    reading.copying = [&](uint64_t bytes) {
        progress.show("reading standard input: " + std::to_string(bytes / 1'000'000) + " MB");
    };
    if (!streamCaptureInput(path, onHeader, onSamples, kExitUsage, reading)) return false;
    const std::string reason = stream->finish();
    progress.clear();
    if (!reason.empty()) throw CliError(kExitOutput, reason);
    logStep("wrote " + *plan.output + " (" + std::string(exporter::formatName(plan.format)) + ")");
    return true;
}

}  // namespace

int runConvert(std::span<const std::string> args) {
    const ParsedOptions options = parseCommand("convert", kOptions, args, 1);
    if (options.has("help")) {
        printHelp();
        return 0;
    }
    if (options.positional.empty())
        throw CliError(kExitUsage, "convert needs a session file (see vantix convert --help)");
    const OutputPlan plan = outputPlanFrom(options);
    if (!plan.output)
        throw CliError(kExitUsage, "convert needs an output (-o FILE, or -o - for standard output)");
    checkOutputFirst(plan);
    const std::string& path = options.positional.front();
    if (exporter::CaptureStream::streams(plan.format)) {
        // A status line unless the steps are printed, or the output itself is on the terminal.
        TerminalProgress progress(!options.has("verbose") &&
                                  !(*plan.output == "-" && ::isatty(STDOUT_FILENO) == 1));
        if (convertStreaming(plan, path, progress)) return 0;
    }
    capture::LogicCapture session = readCaptureInput(path);
    logStep("read " + path + ": " + std::to_string(session.channels) + " channels, " +
            std::to_string(session.sampleCount) + " samples");
    applyNames(plan, session);
    const exporter::Range range =
        exportRange(plan, session.sampleCount, 0, session.sampleRateHz, "the file has");
    if (plan.enable)
        session =
            selectChannels(session, enabledChannels(plan, session.names, session.channels, session.probes));
    const exporter::Capture capture =
        exporter::packedCapture(session.data.data(), session.unitSize, session.sampleCount, session.channels,
                                session.sampleRateHz, session.names);
    writeOutput(plan, capture, range, static_cast<int>(integerOption(options, "width", 80, 20, 100000)));
    return 0;
}

}  // namespace vantix::cli
