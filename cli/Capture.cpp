// SPDX-License-Identifier: MIT
// vantix capture: one capture on an analyzer, read out and written as a file or a terminal view.
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <optional>

#include "cli/CaptureDepth.h"
#include "cli/Commands.h"
#include "cli/Decoding.h"
#include "cli/Device.h"
#include "cli/Progress.h"
#include "cli/Writing.h"
#include "common/Json.h"
#include "common/protocol/Commands.h"
#include "common/protocol/Modes.h"
#include "common/protocol/Status.h"
#include "export/CaptureExport.h"
#include "export/SigrokSessionReader.h"
#include "session/Locate.h"
#include "session/ModeChoice.h"
#include "session/Trigger.h"
#include "units/Units.h"

namespace vantix::cli {
namespace {

constexpr std::array<OptionSpec, 22> kOptions = {{
    kVirtualOption,
    kDeviceOption,
    {"mode", 0, Value::Required, "MODE", "circuit mode (default: the model's own; list below)"},
    {"interval", 'i', Value::Required, "INTERVAL",
     "sample interval: 5ns (default; with -P uart, 10 samples a bit), 10ns, 25ns, 50ns, 100ns, 250ns, "
     "500ns, or auto: the finest that holds --samples/--time (the default with them)"},
    {"clock-rate", 0, Value::Required, "HZ",
     "the external clock's rate in the extclock modes, e.g. 10MHz or 2500000"},
    {"analyzer", 'a', Value::Required, "N", "analyzer 1..4 of the circuit (default 1)"},
    kOutputOption,
    kFormatOption,
    kNamesOption,
    kRangeOption,
    kSamplesOption,
    kTimeOption,
    kEnableOption,
    kDecoderOption,
    kAnnotationOption,
    kJsonOption,
    {"width", 'w', Value::Required, "COLUMNS", "width of the terminal view (default: the terminal's, or 80)"},
    {"triggers", 't', Value::Required, "LIST",
     "trigger, as sigrok-cli's: CH1=r,CH2=0 (0/1 levels, r/f/e edges, ANDed); re-armed until a match"},
    {"pre-trigger", 0, Value::Required, "PERCENT",
     "with -t: the part of the window before the trigger (default 0)"},
    {"timeout", 0, Value::Required, "DURATION",
     "give up when the capture, or with -t a match, has not come after DURATION (default 10s)"},
    kVerboseOption,
    kHelpOption,
}};

// The end of a capture is noticed this soon after the instrument reports it.
constexpr int64_t kCapturePollMs = 5;
constexpr int64_t kPollMs = 200;
constexpr int64_t kStopWaitMs = 5000;
// A capture expected to take this long, or taking it, shows a status line on a terminal.
constexpr std::chrono::nanoseconds kSlowCapture = std::chrono::seconds(1);

void printHelp() {
    std::printf(
        "Usage: vantix capture [OPTIONS]\n\n"
        "Bring the instrument up, run one capture on an analyzer, read it out and write it.\n"
        "Without -o the capture is shown as text on standard output; with -P the decoders'\n"
        "annotations are printed instead, one a line; --json prints a summary, or with -P the\n"
        "annotations, as JSON lines.\n\nOptions:\n%s\n"
        "Formats: sr (sigrok session, for sigrok-cli and PulseView), vcd (GTKWave), csv (time in\n"
        "seconds, one column per channel), png (the traces, one pixel per sample), ascii (text).\n\n"
        "Circuit modes:\n%s\n%s",
        optionHelp(kOptions).c_str(), modeList().c_str(), kExitStatusHelp);
}

// Asks the terminal on standard output first, then COLUMNS, then settles for 80. With output piped
// to a file the ioctl fails, so COLUMNS decides.
int terminalWidth() {
    winsize size{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    if (const char* columns = std::getenv("COLUMNS")) {
        // Text that is not a number, and values outside 1 to 9999, fall through to the default.
        if (auto n = parseInteger(columns); n && *n > 0 && *n < 10000) return static_cast<int>(*n);
    }
    return 80;
}

// Stop a capture and wait for the stop to complete (StatusWord bit 1 clear).
void stopCapture(Device& device, int slot, SignalGuard& guard) {
    const int32_t module = device.session.moduleOf(slot);
    requireSent(device.session.stopCapture(slot), module, cmd::kStopCapture);
    logStep("sent 17 (stop capture) to module " + std::to_string(module));
    // If the bit is still set after 5 seconds this returns without an error, leaving the caller to
    // report why it wanted the stop.
    for (int64_t waited = 0; waited < kStopWaitMs; waited += kPollMs) {
        // The result is ignored because this also runs after a signal has been caught, and the
        // stop must still be polled then.
        guard.waitMs(kPollMs);
        if (!session::Session::captureStopping(device.status(module))) return;
    }
}

// Any signal other than SIGTERM is reported as SIGINT.
std::string signalName(int signal) {
    return signal == SIGTERM ? "SIGTERM" : "SIGINT";
}

// The stop is sent before the throw, so that the instrument is not left capturing when the command
// exits. Being noreturn, it lets captureOnce use it as the end of a branch.
[[noreturn]] void interrupted(Device& device, int slot, SignalGuard& guard) {
    stopCapture(device, slot, guard);
    throw CliError(kExitInterrupted, "capture interrupted by " + signalName(guard.caught()));
}

// What the options ask for, checked before the instrument is touched.
struct Plan {
    int interval = 0;            // index into the interval items
    bool intervalFixed = false;  // given, or chosen for a decoder; else the depth may choose it
    int analyzer = 1;
    int64_t timeoutMs = 10'000;
    int width = 80;
    std::string mode;
    // Zero stands for not given, which is unambiguous because planFrom refuses a rate of 0.
    uint64_t clockRateHz = 0;  // the external clock's, when given
    bool json = false;
    std::optional<std::string> trigger;  // checked against the channels once they are known
    int preTrigger = 0;                  // percent
    OutputPlan out;
    DecodePlan decoders;
};

// The names given with --channels for the first count channels, CHn for the others.
std::vector<std::string> channelNames(std::vector<std::string> given, int count) {
    // Resizing pads a short list with empty names, which the loop then fills, and would silently
    // cut a long one. Index 2 left empty becomes CH3.
    given.resize(static_cast<std::size_t>(count));
    for (int c = 0; c < count; ++c) {
        if (given[c].empty()) given[c] = capture::defaultChannelName(c);
    }
    return given;
}

// A decoder timing bits by a baud rate, with no --interval given: the slowest interval that still
// gives it kSamplesPerBit samples a bit, so the capture holds as many whole frames as it can
// (at 115200 baud, 500 ns: 16 ms of line instead of 164 us, less than two bytes).
void chooseIntervalForDecoders(Plan& plan) {
    // With a 1000 ns bit, 100 ns qualifies because 100 * 10 is 1000, while 250 ns needs 2500 and
    // does not.
    constexpr int64_t kSamplesPerBit = 10;
    const int64_t bitNs =
        shortestBitNs(plan.decoders, channelNames(plan.out.names, VANTIX_CHANNELS), VANTIX_CHANNELS);
    // A bit time of 0 gives nothing to fit, so the interval stays as it was.
    if (bitNs == 0) return;
    const auto intervals = session::analyzerIntervals();
    for (int i = 0; i < static_cast<int>(intervals.size()); ++i) {
        // The second condition accepts only a slower interval than the one held, so the result
        // does not depend on the list's order. If none fits, the starting interval remains.
        if (intervals[i].ns * kSamplesPerBit <= bitNs && intervals[i].ns > intervals[plan.interval].ns)
            plan.interval = i;
    }
    logStep("sample interval " + std::to_string(intervals[plan.interval].ns) + " ns for a " +
            std::to_string(bitNs) + " ns bit (--interval chooses another)");
}

// Turns options into a Plan, throwing a usage error on the first conflict. It does not open the
// instrument, so checks that need the real channel count or depth are left to runCapture.
Plan planFrom(const ParsedOptions& options) {
    Plan plan;
    // Leaving out --interval and writing auto are the same: index 0, with intervalFixed false so
    // that a later step may replace it.
    const std::string intervalText = options.get("interval").value_or("auto");
    plan.intervalFixed = intervalText != "auto";
    plan.interval = plan.intervalFixed ? intervalIndex(intervalText, session::analyzerIntervals(),
                                                       "5ns, 10ns, 25ns, 50ns, 100ns, 250ns, 500ns or auto")
                                       : 0;
    plan.analyzer = static_cast<int>(integerOption(options, "analyzer", 1, 1, VANTIX_ANALYZER_SLOTS));
    plan.timeoutMs = [&] {
        const auto text = options.get("timeout");
        if (!text) return int64_t{10'000};
        const auto ms = parseDurationMs(*text);
        // Zero and negative durations are refused along with unreadable text, so the polling loop
        // starts with a positive limit.
        if (!ms || *ms <= 0)
            throw CliError(kExitUsage, "--timeout: '" + *text + "' is not a duration like 10s");
        return *ms;
    }();
    plan.width = static_cast<int>(integerOption(options, "width", terminalWidth(), 20, 100000));

    if (auto text = options.get("mode")) {
        // An empty name marks an unknown mode. Without --mode the field stays empty, which leaves
        // the choice to the depth request or the model's default.
        plan.mode = std::string(modeByName(*text));
        if (plan.mode.empty())
            throw CliError(kExitUsage, "--mode: unknown mode '" + *text + "' (see vantix capture --help)");
    }
    if (auto text = options.get("clock-rate")) {
        const auto rate = exporter::parseSampleRate(*text);
        if (!rate || *rate == 0)
            throw CliError(kExitUsage, "--clock-rate: '" + *text + "' is not a rate like 10MHz");
        // This looks at plan.mode, so --mode has to be processed first.
        if (!modes::externalClock(plan.mode))
            throw CliError(kExitUsage,
                           "--clock-rate is for the extclock modes; the others sample at --interval");
        plan.clockRateHz = *rate;
    }
    plan.json = options.has("json");
    plan.trigger = options.get("triggers");
    plan.preTrigger = static_cast<int>(integerOption(options, "pre-trigger", 0, 0, 99));
    // The value cannot tell an omitted option from a given 0, so presence is tested; --pre-trigger
    // 0 without -t is refused too.
    if (options.has("pre-trigger") && !plan.trigger) throw CliError(kExitUsage, "--pre-trigger needs -t");
    plan.out = outputPlanFrom(options);
    if (plan.trigger) {
        // A range that starts at 0 with a negative end is an open one, the form that can go with a
        // trigger.
        if (plan.out.range.first != 0 || plan.out.range.end >= 0)
            throw CliError(kExitUsage,
                           "-t places the window itself; give its length with --samples or --time");
        std::string error;
        // The parsed trigger is discarded. This pass catches bad text early against the largest
        // channel count, and runCapture parses it again with the analyzer's real names and
        // channels.
        if (!session::parseTrigger(*plan.trigger, plan.out.names, VANTIX_CHANNELS, &error))
            throw CliError(kExitUsage, "-t: " + error);
    }
    plan.decoders = decodePlanFrom(options);
    if (plan.out.output == "-" && (plan.json || plan.decoders.any()))
        throw CliError(kExitUsage, "-o - and --json or -P would both write standard output");
    // An external clock has no known period, so a bit time cannot choose an interval for it.
    if (!plan.intervalFixed && !modes::externalClock(plan.mode)) {
        const int before = plan.interval;
        chooseIntervalForDecoders(plan);
        // The interval counts as fixed only if the decoders moved it. If index 0 was kept, the
        // depth request may still choose a slower one.
        plan.intervalFixed = plan.interval != before;
    }
    return plan;
}

// How long the analyzer takes to fill samples; nullopt on an external clock of unknown rate.
std::optional<int64_t> captureNs(int64_t samples, int64_t periodNs, uint64_t clockRateHz) {
    if (periodNs > 0) return samples * periodNs;
    if (clockRateHz > 0) return static_cast<int64_t>(static_cast<double>(samples) * 1e9 / clockRateHz);
    return std::nullopt;
}

// Start a capture at the interval and poll until it ends; the StatusWord that ended it. waiting
// hears the time since the start whenever the capture is found still running, and once before.
uint32_t captureOnce(Device& device, SignalGuard& guard, int slot, const session::IntervalChoice& interval,
                     int64_t timeoutMs, const std::function<void(std::chrono::nanoseconds)>& waiting) {
    session::Session& s = device.session;
    const int32_t module = s.moduleOf(slot);
    requireSent(s.setSampleInterval(slot, interval.code), module, cmd::kSetSampleInterval);
    requireSent(s.startCapture(slot), module, cmd::kStartCapture);
    const auto started = std::chrono::steady_clock::now();
    waiting(std::chrono::nanoseconds(0));
    if (s.needsPrefill(slot)) {
        if (!guard.waitMs(s.prefillWaitMs(slot, interval.ns))) interrupted(device, slot, guard);
        requireSent(s.endPrefill(slot), module, cmd::kPrefillDone);
    }
    for (int64_t waited = 0;; waited += kCapturePollMs) {
        if (!guard.waitMs(kCapturePollMs)) interrupted(device, slot, guard);
        const uint32_t word = device.status(module);
        if (!session::Session::captureRunning(word)) return word;
        waiting(std::chrono::steady_clock::now() - started);
        if (waited + kCapturePollMs >= timeoutMs) {
            stopCapture(device, slot, guard);
            throw CliError(kExitFailure, "the capture did not end within " + std::to_string(timeoutMs) +
                                             " ms (no trigger or no sample clock?)");
        }
    }
}

// --samples, --time or a range END on analyzer 1 in a sampling mode: open the instrument to learn the
// model, then take the mode (and, unless fixed, the interval) that holds it.
void chooseModeForDepth(Plan& plan, const DepthRequest& depth) {
    // Without a depth request, on analyzers other than 1 and with an external clock, the plan is
    // left as it is and no extra open takes place.
    if (!depth.any() || plan.analyzer != 1 || modes::externalClock(plan.mode)) return;
    int32_t type = 0;
    {
        // The inner scope destroys the probe before runCapture creates its own Device; only the
        // model number is carried out.
        Device probe;
        probe.open();
        type = probe.session.deviceType;
    }
    const auto known = session::modeDepths(type);
    if (!plan.mode.empty() &&
        std::none_of(known.begin(), known.end(), [&](const auto& m) { return m.mode == plan.mode; }))
        return;  // loopback or generator: checked once the analyzer is known
    // A fixed interval is passed on as a constraint, while an empty optional lets chooseDepth pick
    // the interval along with the mode.
    const std::optional<int> fixed = plan.intervalFixed ? std::optional<int>(plan.interval) : std::nullopt;
    const DepthChoice choice = chooseDepth(depth, type, fixed, plan.mode);
    if (choice.mode != plan.mode || choice.interval != plan.interval) {
        logStep("mode \"" + choice.mode + "\" at " +
                std::to_string(session::analyzerIntervals()[choice.interval].ns) + " ns holds " +
                std::to_string(samplesNeeded(depth, session::analyzerIntervals()[choice.interval].ns)) +
                " samples");
    }
    plan.mode = choice.mode;
    plan.interval = choice.interval;
}

}  // namespace

int runCapture(std::span<const std::string> args) {
    const ParsedOptions options = parseCommand("capture", kOptions, args);
    if (options.has("help")) {
        printHelp();
        return 0;
    }
    Plan plan = planFrom(options);
    // A file that cannot be written or a decoder that cannot run is refused before the instrument is
    // touched; the channel count is checked again once the circuit is known.
    checkOutputFirst(plan.out);
    checkDecoders(plan.decoders, plan.out.names, VANTIX_CHANNELS);
    SignalGuard guard;
    const std::string folder = session::programFolder();
    applyVirtual(options, folder);
    applyDevice(options);
    const DepthRequest depth = depthRequestFrom(plan.out);
    chooseModeForDepth(plan, depth);
    Device device;
    device.bringUp({.mode = plan.mode, .folder = session::circuitFolder(folder), .statusLine = true});
    if (guard.pending()) throw CliError(kExitInterrupted, "interrupted by " + signalName(guard.caught()));

    const int slot = plan.analyzer - 1;
    session::Session& s = device.session;
    device.requireSlot(s.hasAnalyzer(slot), "analyzer", plan.analyzer, s.counts[0]);
    const int32_t module = s.moduleOf(slot);
    const int channels = s.channelsOf(slot);
    const int32_t dataCount = s.dataCountOf(slot);
    if (plan.out.names.size() > static_cast<std::size_t>(channels)) {
        throw CliError(kExitUsage, "--channels names channel " + std::to_string(plan.out.names.size()) +
                                       ", but analyzer " + std::to_string(plan.analyzer) + " has " +
                                       std::to_string(channels) + " channels");
    }
    const session::IntervalChoice& interval = session::analyzerIntervals()[plan.interval];
    const bool external = modes::externalClock(plan.mode);
    const int64_t periodNs = external ? 0 : interval.ns;
    requireDepth(depth, periodNs, dataCount, s.modeName, plan.analyzer);
    const std::vector<std::string> names = channelNames(plan.out.names, channels);
    std::optional<session::Trigger> trigger;
    if (plan.trigger) {
        std::string error;
        trigger = session::parseTrigger(*plan.trigger, names, channels, &error);
        if (!trigger) throw CliError(kExitUsage, "-t: " + error);
    }
    // With a trigger the window is what --samples/--time ask for, else half the memory, so a match
    // can lie anywhere in the other half.
    const int64_t length = !trigger      ? dataCount
                           : depth.any() ? samplesNeeded(depth, periodNs)
                                         : dataCount / 2;
    const int64_t pre = session::preTriggerSamples(length, plan.preTrigger);
    const exporter::Range range = exportRange(plan.out, length, periodNs, plan.clockRateHz,
                                              "analyzer " + std::to_string(plan.analyzer) + " captures");
    const std::vector<int> enabled = enabledChannels(plan.out, names, channels);
    checkDecoders(plan.decoders, names, channels);
    if (external && plan.clockRateHz == 0) {
        std::fprintf(stderr,
                     "vantix: warning: the external clock's rate is unknown; the capture is written without "
                     "a sample rate (give --clock-rate HZ)\n");
    }

    logStep("capturing on module " + std::to_string(module) + ": " + std::to_string(channels) +
            " channels, " + std::to_string(dataCount) + " samples, " + std::to_string(interval.ns) + " ns");
    // Without a match the memory is filled again until the timeout: each capture gets what is left.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(plan.timeoutMs);
    auto leftMs = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                     std::chrono::steady_clock::now())
            .count();
    };
    uint32_t word = 0;
    std::optional<session::TriggerWindow> window;
    int64_t rearms = 0;
    TerminalProgress progress(!options.has("verbose"));  // -v prints each step and re-arm instead
    auto rearmText = [&] {
        return "waiting for the trigger: " + std::to_string(rearms) + " capture(s) without a match, " +
               std::to_string((std::max<int64_t>(leftMs(), 0) + 999) / 1000) + " s left";
    };
    const std::string samplesText = std::to_string(dataCount) + " samples";
    const std::optional<int64_t> expectedNs = captureNs(dataCount, periodNs, plan.clockRateHz);
    const std::string sampling =
        expectedNs ? " (" + units::secondsText(static_cast<double>(*expectedNs) / 1e9) + " at " +
                         (external ? units::frequencyText(plan.clockRateHz) : units::timeText(periodNs)) + ")"
                   : " on the external clock";
    // Once the trigger has been missed, the re-arm count stands for every step of the captures after.
    const auto waiting = [&](std::chrono::nanoseconds elapsed) {
        if (rearms > 0) {
            progress.show(rearmText());
            return;
        }
        // A capture that ends within a second is not worth a line.
        if (elapsed < kSlowCapture && expectedNs.value_or(0) < kSlowCapture.count()) return;
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.1f s", std::chrono::duration<double>(elapsed).count());
        progress.show("capturing " + samplesText + sampling + ": " + seconds + ", timeout " +
                      units::secondsText(static_cast<double>(trigger ? leftMs() : plan.timeoutMs) / 1e3));
    };
    for (;;) {
        word = captureOnce(device, guard, slot, interval,
                           trigger ? std::max<int64_t>(leftMs(), 1) : plan.timeoutMs, waiting);
        logStep("capture ended, StatusWord " + std::to_string(word) + "; reading out");
        if (rearms == 0) progress.showNow("reading out " + samplesText + "...");
        const int32_t readout = s.readCapture(slot, word);
        if (rearms == 0) progress.clear();
        if (readout != VANTIX_OK) throw CliError(kExitFailure, "ReadLogiData: " + describeResult(readout));
        if (!trigger) break;
        window = session::findTrigger(*trigger, session::captureBuffer()[slot], dataCount, length, pre);
        if (window) break;
        if (leftMs() <= 0) {
            progress.clear();
            throw CliError(kExitFailure, "no trigger within " + units::timeText(plan.timeoutMs * 1'000'000) +
                                             " (" + std::to_string(rearms + 1) +
                                             " captures searched; --timeout waits longer)");
        }
        ++rearms;
        progress.show(rearmText());
        logStep("no match for the trigger; re-armed (" + std::to_string(rearms) + ")");
    }
    progress.clear();
    device.close();
    if (window) {
        logStep("trigger at sample " + std::to_string(window->trigger) + " after " + std::to_string(rearms) +
                " re-arm(s); the window starts at sample " + std::to_string(window->first));
    }

    exporter::Capture capture{session::captureBuffer()[slot], channels, dataCount, periodNs, names};
    capture.rateHz = plan.clockRateHz;
    capture::LogicCapture packed;
    if (window || plan.decoders.any() || plan.out.enable) {
        packed = capture::logicCaptureFromSlot(capture);
        packed.sampleRateHz = plan.clockRateHz != 0 ? plan.clockRateHz : packed.sampleRateHz;
    }
    if (window) {
        // The window alone, so its sample 0 is pre samples before the trigger.
        const auto unit = static_cast<std::size_t>(packed.unitSize);
        packed.data.erase(packed.data.begin() + static_cast<long>((window->first + length) * unit),
                          packed.data.end());
        packed.data.erase(packed.data.begin(), packed.data.begin() + static_cast<long>(window->first * unit));
        packed.sampleCount = length;
        capture = exporter::packedCapture(packed.data.data(), packed.unitSize, packed.sampleCount,
                                          packed.channels, packed.sampleRateHz, packed.names);
    }
    if (plan.out.enable) {
        packed = selectChannels(packed, enabled);
        capture = exporter::packedCapture(packed.data.data(), packed.unitSize, packed.sampleCount,
                                          packed.channels, packed.sampleRateHz, packed.names);
    }
    // The trigger is time 0 of the files written.
    if (window) capture.timeZero = window->trigger - window->first;
    if (plan.out.output || (!plan.json && !plan.decoders.any()))
        writeOutput(plan.out, capture, range, plan.width);
    if (plan.decoders.any()) {
        decodeAndPrint(plan.decoders, packed);
    } else if (plan.json) {
        const int64_t written = range.count < 0 ? length - range.first : range.count;
        const uint64_t rate = plan.clockRateHz != 0 ? plan.clockRateHz
                              : periodNs > 0        ? static_cast<uint64_t>(1'000'000'000 / periodNs)
                                                    : 0;
        json::Object summary;
        summary.field("version", kJsonVersion)
            .field("analyzer", plan.analyzer)
            .field("module", module)
            .field("channels", capture.channels)
            .field("samples", dataCount)
            .field("first", range.first)
            .field("written", written)
            .field("period_ns", periodNs)
            .field("rate_hz", rate)
            .field("status_word", word);
        if (window) {
            summary.field("trigger", window->trigger).field("pre_trigger", pre).field("rearms", rearms);
        }
        if (plan.out.output) {
            summary.field("output", *plan.out.output).field("format", exporter::formatName(plan.out.format));
        }
        const std::string line = summary.text() + "\n";
        std::fwrite(line.data(), 1, line.size(), stdout);
    }
    return 0;
}

}  // namespace vantix::cli
