// SPDX-License-Identifier: MIT
// vantix convert: a saved session file written again in any format, without the instrument.
#include <array>
#include <cstdio>

#include "cli/CaptureInput.h"
#include "cli/Commands.h"
#include "cli/Device.h"
#include "cli/Writing.h"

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
        "Usage: vantix convert FILE -o OUT [OPTIONS]\n\n"
        "Write a sigrok session file (this program's, sigrok-cli's or PulseView's), a VCD or this\n"
        "program's CSV in any format; FILE - reads standard input.\n"
        "Names given with -c replace the file's.\n\nOptions:\n%s\n%s",
        optionHelp(kOptions).c_str(), kExitStatusHelp);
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
    capture::LogicCapture session = readCaptureInput(options.positional.front());
    logStep("read " + options.positional.front() + ": " + std::to_string(session.channels) + " channels, " +
            std::to_string(session.sampleCount) + " samples");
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
