// SPDX-License-Identifier: MIT
// vantix convert: a saved session file written again in any format, without the instrument.
#include <sys/stat.h>

#include <array>
#include <cstdio>

#include "Commands.h"
#include "Device.h"
#include "SigrokSessionReader.h"
#include "TerminalText.h"
#include "Writing.h"

namespace vantix::cli {
namespace {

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

void printHelp() {
    std::printf(
        "Usage: vantix convert FILE.sr -o OUT [OPTIONS]\n\n"
        "Write a sigrok session file (this program's, sigrok-cli's or PulseView's) in any format.\n"
        "Names given with -c replace the file's.\n\nOptions:\n%s\n"
        "Exit status: 0 written, 1 FILE cannot be read or does not fit in memory, or OUT cannot be\n"
        "written, 2 bad options or FILE is not a sigrok session (corrupt, or another kind of file).\n",
        optionHelp(kOptions).c_str());
}

}  // namespace

// A session that cannot be read, or not held in memory, is a failure named by its path; one that
// is not a session is bad input.
capture::LogicCapture readSession(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) throw CliError(kExitFailure, "cannot open '" + path + "'");
    if (!S_ISREG(info.st_mode)) throw CliError(kExitUsage, "'" + path + "' is not a file");
    std::string error;
    exporter::SessionFault fault = exporter::SessionFault::None;
    std::string note;
    auto capture = exporter::readSigrokSession(path, error, {}, &fault, &note);
    if (!capture) {
        throw CliError(fault == exporter::SessionFault::Invalid ? kExitUsage : kExitFailure,
                       path + ": " + error);
    }
    if (!note.empty()) std::fprintf(stderr, "vantix: %s\n", vantix::terminalText(path + ": " + note).c_str());
    logStep("read " + path + ": " + std::to_string(capture->channels) + " channels, " +
            std::to_string(capture->sampleCount) + " samples");
    return std::move(*capture);
}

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
    capture::LogicCapture session = readSession(options.positional.front());
    if (plan.names.size() > static_cast<std::size_t>(session.channels)) {
        throw CliError(kExitUsage, "--channels names channel " + std::to_string(plan.names.size()) +
                                       ", but the file has " + std::to_string(session.channels) +
                                       " channels");
    }
    for (std::size_t c = 0; c < plan.names.size(); ++c) {
        if (!plan.names[c].empty()) session.names[c] = plan.names[c];
    }
    const exporter::Range range =
        exportRange(plan, session.sampleCount, 0, session.sampleRateHz, "the file has");
    if (plan.enable)
        session = selectChannels(session, enabledChannels(plan, session.names, session.channels));
    const exporter::Capture capture =
        exporter::packedCapture(session.data.data(), session.unitSize, session.sampleCount, session.channels,
                                session.sampleRateHz, session.names);
    writeOutput(plan, capture, range, static_cast<int>(integerOption(options, "width", 80, 20, 100000)));
    return 0;
}

}  // namespace vantix::cli
