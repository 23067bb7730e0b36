// vantix capture: one capture on an analyzer, read out and written as a file or a terminal view.
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>

#include "CaptureExport.h"
#include "Commands.h"
#include "Device.h"
#include "Locate.h"
#include "protocol/Commands.h"
#include "protocol/Status.h"

namespace vantix::cli {
namespace {

constexpr std::array<OptionSpec, 12> kOptions = {{
    kVirtualOption,
    {"mode", 0, Value::Required, "MODE", "circuit mode (default: the model's own; list below)"},
    {"interval", 'i', Value::Required, "INTERVAL",
     "sample interval: 5ns (default), 10ns, 25ns, 50ns, 100ns, 250ns or 500ns"},
    {"analyzer", 'a', Value::Required, "N", "analyzer 1..4 of the circuit (default 1)"},
    {"output", 'o', Value::Required, "FILE",
     "write the capture to FILE (default: the terminal view on standard output)"},
    {"format", 'f', Value::Required, "FORMAT", "sr, vcd, csv, png or ascii (default: FILE's extension)"},
    {"channels", 'c', Value::Required, "LIST",
     "channel names, e.g. 1=CLK,2=DATA (the others: CH1, CH2, ...)"},
    {"range", 'r', Value::Required, "FIRST:END",
     "write samples FIRST to END-1 only (either may be left out)"},
    {"width", 'w', Value::Required, "COLUMNS", "width of the terminal view (default: the terminal's, or 80)"},
    {"timeout", 0, Value::Required, "DURATION",
     "give up when the capture has not ended after DURATION (default 10s)"},
    kVerboseOption,
    kHelpOption,
}};

constexpr int64_t kPollMs = 200;
constexpr int64_t kStopWaitMs = 5000;

void printHelp() {
    std::printf(
        "Usage: vantix capture [OPTIONS]\n\n"
        "Bring the instrument up, run one capture on an analyzer, read it out and write it.\n"
        "Without -o the capture is shown as text on standard output.\n\nOptions:\n%s\n"
        "Formats: sr (sigrok session, for sigrok-cli and PulseView), vcd (GTKWave), csv (time in\n"
        "seconds, one column per channel), png (the traces, one pixel per sample), ascii (text).\n\n"
        "Circuit modes:\n%s\n"
        "Exit status: 0 written, 1 instrument or file failure, 2 bad options, 130 interrupted.\n",
        optionHelp(kOptions).c_str(), modeList().c_str());
}

int terminalWidth() {
    winsize size{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    if (const char* columns = std::getenv("COLUMNS")) {
        if (auto n = parseInteger(columns); n && *n > 0 && *n < 10000) return static_cast<int>(*n);
    }
    return 80;
}

// Stop a capture and wait for the stop to complete (StatusWord bit 1 clear).
void stopCapture(Device& device, int slot, SignalGuard& guard) {
    const int32_t module = device.session.moduleOf(slot);
    requireSent(device.session.stopCapture(slot), module, cmd::kStopCapture);
    logStep("sent 17 (stop capture) to module " + std::to_string(module));
    for (int64_t waited = 0; waited < kStopWaitMs; waited += kPollMs) {
        guard.waitMs(kPollMs);
        if (!session::Session::captureStopping(device.status(module))) return;
    }
}

std::string signalName(int signal) {
    return signal == SIGTERM ? "SIGTERM" : "SIGINT";
}

[[noreturn]] void interrupted(Device& device, int slot, SignalGuard& guard) {
    stopCapture(device, slot, guard);
    throw CliError(kExitInterrupted, "capture interrupted by " + signalName(guard.caught()));
}

// What the options ask for, checked before the instrument is touched.
struct Plan {
    int interval = 0;  // index into the interval items
    int analyzer = 1;
    int64_t timeoutMs = 10'000;
    int width = 80;
    std::string mode;
    std::optional<std::string> output;
    exporter::Format format = exporter::Format::Ascii;
    std::vector<std::string> names;
    SampleRange range;
};

Plan planFrom(const ParsedOptions& options) {
    Plan plan;
    plan.interval = intervalIndex(options.get("interval").value_or("5ns"), session::analyzerIntervals(),
                                  "5ns, 10ns, 25ns, 50ns, 100ns, 250ns, 500ns");
    plan.analyzer = static_cast<int>(integerOption(options, "analyzer", 1, 1, VANTIX_ANALYZER_SLOTS));
    plan.timeoutMs = [&] {
        const auto text = options.get("timeout");
        if (!text) return int64_t{10'000};
        const auto ms = parseDurationMs(*text);
        if (!ms || *ms <= 0)
            throw CliError(kExitUsage, "--timeout: '" + *text + "' is not a duration like 10s");
        return *ms;
    }();
    plan.width = static_cast<int>(integerOption(options, "width", terminalWidth(), 20, 100000));

    if (auto text = options.get("mode")) {
        plan.mode = std::string(modeByName(*text));
        if (plan.mode.empty())
            throw CliError(kExitUsage, "--mode: unknown mode '" + *text + "' (see vantix capture --help)");
    }
    plan.output = options.get("output");
    if (auto name = options.get("format")) {
        const auto f = exporter::formatByName(*name);
        if (!f)
            throw CliError(kExitUsage, "--format: unknown format '" + *name + "' (sr, vcd, csv, png, ascii)");
        plan.format = *f;
        if (!plan.output && plan.format != exporter::Format::Ascii) {
            throw CliError(kExitUsage, "--format " + *name + " needs an output file (-o FILE)");
        }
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

    return plan;
}

// Start a capture at the interval and poll until it ends; the StatusWord that ended it.
uint32_t captureOnce(Device& device, SignalGuard& guard, int slot, const session::IntervalChoice& interval,
                     int64_t timeoutMs) {
    session::Session& s = device.session;
    const int32_t module = s.moduleOf(slot);
    requireSent(s.setSampleInterval(slot, interval.code), module, cmd::kSetSampleInterval);
    requireSent(s.startCapture(slot), module, cmd::kStartCapture);
    if (s.needsPrefill(slot)) {
        if (!guard.waitMs(s.prefillWaitMs(slot, interval.ns))) interrupted(device, slot, guard);
        requireSent(s.endPrefill(slot), module, cmd::kPrefillDone);
    }
    for (int64_t waited = 0;; waited += kPollMs) {
        if (!guard.waitMs(kPollMs)) interrupted(device, slot, guard);
        const uint32_t word = device.status(module);
        if (!session::Session::captureRunning(word)) return word;
        if (waited + kPollMs >= timeoutMs) {
            stopCapture(device, slot, guard);
            throw CliError(kExitFailure, "the capture did not end within " + std::to_string(timeoutMs) +
                                             " ms (no trigger or no sample clock?)");
        }
    }
}

}  // namespace

int runCapture(std::span<const std::string> args) {
    const ParsedOptions options = parseCommand("capture", kOptions, args);
    if (options.has("help")) {
        printHelp();
        return 0;
    }
    const Plan plan = planFrom(options);
    SignalGuard guard;
    const std::string folder = session::programFolder();
    applyVirtual(options, folder);
    Device device;
    device.bringUp({plan.mode, session::circuitFolder(folder)});
    if (guard.pending()) throw CliError(kExitInterrupted, "interrupted by " + signalName(guard.caught()));

    const int slot = plan.analyzer - 1;
    session::Session& s = device.session;
    device.requireSlot(s.hasAnalyzer(slot), "analyzer", plan.analyzer, s.counts[0]);
    const int32_t module = s.moduleOf(slot);
    const int channels = s.channelsOf(slot);
    const int32_t dataCount = s.dataCountOf(slot);
    if (plan.names.size() > static_cast<std::size_t>(channels)) {
        throw CliError(kExitUsage, "--channels names channel " + std::to_string(plan.names.size()) +
                                       ", but analyzer " + std::to_string(plan.analyzer) + " has " +
                                       std::to_string(channels) + " channels");
    }
    const exporter::Range exportRange{plan.range.first,
                                      plan.range.end < 0 ? -1 : plan.range.end - plan.range.first};
    if (plan.range.first >= dataCount || plan.range.end > dataCount) {
        throw CliError(kExitUsage, "--range: analyzer " + std::to_string(plan.analyzer) +
                                       " captures samples 0.." + std::to_string(dataCount - 1) + " only");
    }

    const session::IntervalChoice& interval = session::analyzerIntervals()[plan.interval];
    logStep("capturing on module " + std::to_string(module) + ": " + std::to_string(channels) +
            " channels, " + std::to_string(dataCount) + " samples, " + std::to_string(interval.ns) + " ns");
    const uint32_t word = captureOnce(device, guard, slot, interval, plan.timeoutMs);
    logStep("capture ended, StatusWord " + std::to_string(word) + "; reading out");
    const int32_t readout = s.readCapture(slot, word);
    if (readout != VANTIX_OK) throw CliError(kExitFailure, "ReadLogiData: " + describeResult(readout));
    device.close();

    const exporter::Capture capture{session::captureBuffer()[slot], channels, dataCount, interval.ns,
                                    plan.names};
    if (!plan.output) {
        exporter::writeAscii(std::cout, capture, exportRange, plan.width);
        return 0;
    }
    const std::string error = exporter::writeCapture(*plan.output, plan.format, capture, exportRange);
    if (!error.empty()) throw CliError(kExitFailure, error);
    logStep("wrote " + *plan.output + " (" + std::string(exporter::formatName(plan.format)) + ")");
    return 0;
}

}  // namespace vantix::cli
