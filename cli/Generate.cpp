// SPDX-License-Identifier: MIT
// vantix generate: upload a pattern to a generator and play it once or until stopped.
#include <algorithm>
#include <array>
#include <cstdio>

#include "cli/Commands.h"
#include "cli/Device.h"
#include "cli/GenerateSources.h"
#include "cli/PatternFile.h"
#include "cli/Progress.h"
#include "common/protocol/Commands.h"
#include "session/Locate.h"
#include "session/Pattern.h"

namespace vantix::cli {
namespace {

constexpr std::array<OptionSpec, 22> kOptions = {{
    kVirtualOption,
    kDeviceOption,
    {"mode", 0, Value::Required, "MODE",
     "circuit mode (default: the model's own; see vantix capture --help)"},
    {"generator", 'g', Value::Required, "N", "generator 1..4 of the circuit (default 1)"},
    {"pattern", 'p', Value::Required, "TEXT",
     "the pattern, lines separated by ';', e.g. 'CH1=0101;CH2=1010'"},
    {"pattern-file", 'P', Value::Required, "FILE", "read the pattern from FILE, one line per channel"},
    {"interval", 'i', Value::Required, "INTERVAL",
     "output interval: 10ns, 25ns, 50ns, 100ns (default), 250ns, 500ns, or auto (the default with --signal)"},
    {"once", 0, Value::None, "", "play the pattern once and wait for the end (the default)"},
    {"continuous", 0, Value::None, "", "repeat the pattern until SIGINT (Ctrl-C), SIGTERM or --duration"},
    {"duration", 'd', Value::Required, "DURATION",
     "with --continuous: stop after DURATION, e.g. 5s or 200ms"},
    {"length", 'l', Value::Required, "WORDS", "pattern length 32, 64, 128 or 256 (default 256)"},
    {"start", 0, Value::Required, "ADDRESS", "first address played, on address-range generators (default 0)"},
    {"end", 0, Value::Required, "ADDRESS", "last address played, on address-range generators (default 1023)"},
    {"timeout", 0, Value::Required, "DURATION", "with --once: give up after DURATION (default 10s)"},
    kSignalOption,
    kFromOption,
    kReplayRangeOption,
    kDryRunOption,
    kPatternOutputOption,
    kVerifyOption,
    kVerboseOption,
    kHelpOption,
}};

constexpr int64_t kPollMs = 200;
constexpr int64_t kStopWaitMs = 5000;
constexpr int64_t kStopPollMs = 10;

// The parser and the help text both take the table from here, so an option added to kOptions
// appears in both.
std::span<const OptionSpec> specs() {
    return kOptions;
}

// The text is a printf format: a literal percent sign has to be doubled, and the two %s take the
// option table and the exit statuses, in that order.
void printHelp() {
    std::printf(
        "Usage: vantix generate (--pattern TEXT | --pattern-file FILE | --signal CH=SOURCE... | --from "
        "FILE.sr)\n"
        "                       [OPTIONS]\n\n"
        "Bring the instrument up, upload a pattern to a generator and start it.\n\nOptions:\n%s\n"
        "Pattern lines: \"CHn=bits\" with n = 1..32 and bits of 0 and 1, sample 0 first; channels beyond\n"
        "the generator's count are warned about and not played. Without '=' the whole line is the bits.\n"
        "Channels without a line play 0.\n\n"
        "Sources (--signal, channels in the order given): const:0|1, clock:FREQ[:DUTY%%][:PHASEdeg],\n"
        "pulse:DELAY:WIDTH[:PERIOD], counter|gray|johnson[:RATE], prbs7|9|15|23|31[:RATE][:seed=N],\n"
        "random[:RATE][:seed=N], uart:BAUD[:8N1][:msb][:inv][:idle=N][:gap=N][:hex]:DATA (escapes \\r \\n "
        "\\xHH),\n"
        "spi:FREQ:HEX[:mode=0..3][:lsb][:bits=N][:cs=high] on SCLK,MOSI,CS, "
        "i2c:FREQ:ADDR:W:HEX|ADDR:R:COUNT[:...]\n"
        "on SCL,SDA, capture[:FIRST:END] (those channels of --from). See docs/cli.md.\n\n%s"
        "SIGINT or SIGTERM ending --continuous stops the generator and is status 0.\n",
        optionHelp(specs()).c_str(), kExitStatusHelp);
}

// Only for runs without sources; runGenerate skips it otherwise, because it insists on one of the
// two pattern options.
std::vector<std::string> patternLines(const ParsedOptions& options) {
    const auto text = options.get("pattern");
    const auto file = options.get("pattern-file");
    // Equal in two cases, both options given or neither, so one test rejects both.
    if (text.has_value() == file.has_value()) {
        throw CliError(kExitUsage, "give the pattern with either --pattern or --pattern-file");
    }
    if (text) return session::patternLinesFromOption(*text);
    return session::patternLinesFromText(readPatternFile(*file));
}

// "pattern line 3: 'CH3=0a': 'a' at bit 2 is not 0 or 1"
std::string patternErrorText(const session::PatternError& error, const std::vector<std::string>& lines) {
    // error.line counts from 1 and the vector from 0. The lines must be the ones that were parsed,
    // or the message quotes the wrong text.
    const std::string line = session::lineStart(lines[static_cast<std::size_t>(error.line - 1)]);
    std::string text = "pattern line " + std::to_string(error.line) + ": ";
    switch (error.fault) {
        case session::PatternFault::Channel:
            return text + "'" + line + "': no channel number CH1..CH" + std::to_string(VANTIX_CHANNELS) +
                   " after the first two characters";
        case session::PatternFault::Bit:
            return text + "'" + line + "': '" + error.character + "' at bit " + std::to_string(error.bit) +
                   " is not 0 or 1";
        // Leaves the switch for the return below, which words the too-long case.
        case session::PatternFault::TooLong:
            break;
    }
    return text + "'" + line + "': CH" + std::to_string(error.channel) + " has more than " +
           std::to_string(VANTIX_SAMPLES_PER_CHANNEL) + " bits";
}

// Stop the generator (145) and wait until StatusWord bit 3 clears; false if it never does.
bool stopGenerator(Device& device, int32_t module, SignalGuard& guard) {
    device.send(module, cmd::kStopGeneration);
    logStep("sent 145 (stop generation) to module " + std::to_string(module));
    // A stop completes within milliseconds: look at once, then often, not once per 200 ms poll.
    for (int64_t waited = 0;; waited += kStopPollMs) {
        if (!session::Session::generatorStopping(device.status(module))) return true;
        if (waited >= kStopWaitMs) return false;
        guard.waitMs(kStopPollMs);
    }
}

// The guard holds just these two signals, so whatever is not SIGTERM is SIGINT.
std::string signalName(int signal) {
    return signal == SIGTERM ? "SIGTERM" : "SIGINT";
}

// What the options ask for, checked before the instrument is touched.
struct Plan {
    // 3 is 100ns in the list 10, 25, 50, 100, 250, 500. planFrom stores -1 for auto, which has to
    // be replaced by a real index before startGeneration uses it.
    int interval = 3;  // index into the interval items
    int generator = 1;
    bool continuous = false;
    int64_t durationMs = -1;  // -1: until a signal
    int64_t timeoutMs = 10'000;
    int64_t length = 256;
    // Kept apart from the value, since the default 256 must not count as a request. Whether
    // --length fits the generator is known only after bring-up.
    bool lengthGiven = false;
    bool addressesGiven = false;
    uint32_t start = 0;
    uint32_t end = 1023;
    std::string mode;
};

// The fallback is returned unchecked, which lets -1 stand for no limit, while a duration that is
// given must be above zero.
int64_t durationOption(const ParsedOptions& options, std::string_view name, int64_t fallback) {
    const auto text = options.get(name);
    if (!text) return fallback;
    const auto ms = parseDurationMs(*text);
    if (!ms || *ms <= 0) {
        throw CliError(kExitUsage, "--" + std::string(name) + ": '" + *text + "' is not a duration like 5s");
    }
    return *ms;
}

// Settles what the options alone can decide. Rules that depend on the circuit, such as length
// against address range, wait for runGenerate.
Plan planFrom(const ParsedOptions& options) {
    Plan plan;
    const bool sources = options.has("signal") || options.has("from");
    // The default depends on where the bits come from: auto for sources, which have timing of
    // their own, and 100ns for typed bits.
    const std::string interval = options.get("interval").value_or(sources ? "auto" : "100ns");
    if (interval == "auto" && !sources)
        throw CliError(kExitUsage, "--interval auto needs --signal or --from");
    // auto never reaches intervalIndex; it becomes -1, and buildOnGenerator is then given 0 ns.
    plan.interval = interval == "auto" ? -1
                                       : intervalIndex(interval, session::generatorIntervals(),
                                                       "10ns, 25ns, 50ns, 100ns, 250ns, 500ns, auto");
    plan.generator = static_cast<int>(integerOption(options, "generator", 1, 1, 4));
    if (options.has("once") && options.has("continuous")) {
        throw CliError(kExitUsage, "--once and --continuous exclude each other");
    }
    plan.continuous = options.has("continuous");
    if (options.has("duration") && !plan.continuous)
        throw CliError(kExitUsage, "--duration needs --continuous");
    // Without --duration this stays -1, and watchGeneration runs until a signal or the end of the
    // pattern.
    plan.durationMs = durationOption(options, "duration", -1);
    plan.timeoutMs = durationOption(options, "timeout", 10'000);
    plan.length = integerOption(options, "length", 256, 32, 256);
    // The range above lets values such as 100 through, so the length is also looked up among the
    // four that exist.
    if (!session::lengthByText(std::to_string(plan.length))) {
        throw CliError(kExitUsage, "--length: " + std::to_string(plan.length) + " is not 32, 64, 128 or 256");
    }
    plan.lengthGiven = options.has("length");
    plan.addressesGiven = options.has("start") || options.has("end");
    // A generator plays either a length or an address range, so giving both can be refused without
    // knowing which kind it is.
    if (plan.addressesGiven && plan.lengthGiven) {
        throw CliError(kExitUsage, "--length and --start/--end exclude each other");
    }
    // The bounds span all 32 bits, so the casts lose nothing.
    plan.start = static_cast<uint32_t>(integerOption(options, "start", 0, 0, 0xFFFFFFFF));
    plan.end = static_cast<uint32_t>(integerOption(options, "end", 1023, 0, 0xFFFFFFFF));
    if (auto text = options.get("mode")) {
        // An empty name means that no mode matched. Without --mode, plan.mode stays empty too,
        // which bringUp takes as the mode for the model.
        plan.mode = std::string(modeByName(*text));
        if (plan.mode.empty()) {
            throw CliError(kExitUsage, "--mode: unknown mode '" + *text + "' (see vantix capture --help)");
        }
    }
    return plan;
}

// Point out pattern lines the generator will not play in full.
void warnAboutPattern(const session::PatternLengths& lengths, int channels, int32_t dataCount) {
    // Channels past the generator's count are reported here only; the loop below leaves them out,
    // so no channel gets two warnings.
    for (int channel : session::channelsBeyond(lengths, channels)) {
        std::fprintf(stderr,
                     "vantix: warning: CH%d is beyond the generator's %d channels and is not played\n",
                     channel, channels);
    }
    // Limited by both counts, so c stays within the channels a pattern can name even if the
    // generator reports more.
    for (int c = 0; c < std::min(channels, VANTIX_CHANNELS); ++c) {
        if (lengths[static_cast<std::size_t>(c)] > dataCount) {
            std::fprintf(stderr, "vantix: warning: CH%d has %lld bits; the generator holds %d\n", c + 1,
                         static_cast<long long>(lengths[static_cast<std::size_t>(c)]), dataCount);
        }
    }
}

// Settings, upload and start, as the application's Run sends them.
void startGeneration(Device& device, const Plan& plan, int slot) {
    session::Session& s = device.session;
    const int32_t module = s.moduleOf(slot);
    const session::IntervalChoice& interval = session::generatorIntervals()[plan.interval];
    requireSent(s.setOutputInterval(slot, interval.code), module, cmd::kSetOutputInterval);
    requireSent(s.setRepeat(slot, plan.continuous), module, cmd::kSetRepeatMode);
    if (!s.playsAddressRange(slot)) {
        requireSent(s.setPatternLength(slot, static_cast<int>(plan.length)), module, cmd::kSetPatternLength);
    }
    logStep("uploading the pattern to module " + std::to_string(module));
    // SendGenData is one call; a narrow board's block form takes thousands of transfers.
    TerminalProgress progress(!verboseSteps());  // -v logs the upload instead
    progress.showNow("uploading the pattern to generator " + std::to_string(plan.generator) + "...");
    const int32_t upload = s.upload(slot);
    progress.clear();
    if (upload != VANTIX_OK) throw CliError(kExitFailure, "SendGenData: " + describeResult(upload));
    if (const auto failed = s.startPattern(slot, plan.start, plan.end, session::Checking::StopAtFailure)) {
        requireSent(failed->result, failed->module, failed->code);
    }
    logStep(std::string("generating ") + (plan.continuous ? "continuously" : "once"));
}

// Poll until the pattern has played, the duration is over or a signal comes; the exit status.
int watchGeneration(Device& device, SignalGuard& guard, const Plan& plan, int32_t module) {
    // A single play is over within milliseconds; look before waiting a whole poll interval.
    if (!plan.continuous && !session::Session::generating(device.status(module))) {
        logStep("generation ended");
        return 0;
    }
    for (int64_t waited = 0;; waited += kPollMs) {
        const int64_t step = plan.durationMs >= 0 ? std::min(kPollMs, plan.durationMs - waited) : kPollMs;
        if (!guard.waitMs(step)) {
            if (!stopGenerator(device, module, guard))
                throw CliError(kExitFailure, "the generator did not stop");
            std::fprintf(stderr, "vantix: generation stopped by %s\n", signalName(guard.caught()).c_str());
            return plan.continuous ? 0 : kExitInterrupted;
        }
        if (!session::Session::generating(device.status(module))) break;  // played to the end
        if (plan.continuous && plan.durationMs >= 0 && waited + step >= plan.durationMs) {
            if (!stopGenerator(device, module, guard))
                throw CliError(kExitFailure, "the generator did not stop");
            break;
        }
        if (!plan.continuous && waited + kPollMs >= plan.timeoutMs) {
            stopGenerator(device, module, guard);
            throw CliError(kExitFailure,
                           "the generation did not end within " + std::to_string(plan.timeoutMs) + " ms");
        }
    }
    logStep("generation ended");
    return 0;
}

}  // namespace

int runGenerate(std::span<const std::string> args) {
    const ParsedOptions options = parseCommand("generate", specs(), args);
    if (options.has("help")) {
        printHelp();
        return 0;
    }
    Plan plan = planFrom(options);
    const int slot = session::kFirstGeneratorSlot + plan.generator - 1;
    session::PatternLengths lengths{};
    const SourcePlan sources = sourcePlanFrom(options);
    if (sources.any() && (options.has("pattern") || options.has("pattern-file"))) {
        throw CliError(kExitUsage, "--signal/--from and --pattern/--pattern-file exclude each other");
    }
    if (sources.any() && plan.addressesGiven) {
        throw CliError(kExitUsage,
                       "--start/--end: with --signal or --from the pattern chooses its addresses");
    }
    std::vector<std::string> lines = sources.any() ? std::vector<std::string>{} : patternLines(options);
    if (auto error = session::parsePattern(lines, session::captureBuffer()[slot], &lengths)) {
        throw CliError(kExitUsage, patternErrorText(*error, lines));
    }

    SignalGuard guard;
    const std::string folder = session::programFolder();
    applyVirtual(options, folder);
    applyDevice(options);
    Device device;
    device.bringUp({.mode = plan.mode, .folder = session::circuitFolder(folder), .statusLine = true});
    session::Session& s = device.session;
    device.requireSlot(s.hasGenerator(slot), "generator", plan.generator, s.counts[1]);
    const std::string generator = "generator " + std::to_string(plan.generator);
    const bool addressRange = s.playsAddressRange(slot);
    if (plan.addressesGiven && !addressRange) {
        throw CliError(kExitUsage, "--start/--end: " + generator +
                                       " plays a pattern length, not an address range; use --length");
    }
    if (plan.lengthGiven && addressRange) {
        throw CliError(kExitUsage,
                       "--length: " + generator + " plays an address range; use --start and --end");
    }
    if (!sources.any()) {
        warnAboutPattern(lengths, s.channelsOf(slot), s.dataCountOf(slot));
        startGeneration(device, plan, slot);
        return watchGeneration(device, guard, plan, s.moduleOf(slot));
    }
    const int64_t intervalNs = plan.interval < 0 ? 0 : session::generatorIntervals()[plan.interval].ns;
    const Built built =
        buildOnGenerator(device, sources, slot, plan.generator, intervalNs,
                         plan.lengthGiven ? static_cast<int>(plan.length) : 0, plan.continuous);
    if (sources.dryRun) {
        writeDryRun(sources, built, s.channelsOf(slot));
        return 0;
    }
    if (sources.verify) checkLoopback(device, built);
    if (auto error = session::parsePattern(built.lines, session::captureBuffer()[slot], nullptr)) {
        throw CliError(kExitFailure, patternErrorText(*error, built.lines));
    }
    for (std::size_t i = 0; i < session::generatorIntervals().size(); ++i) {
        if (session::generatorIntervals()[i].ns == built.intervalNs) plan.interval = static_cast<int>(i);
    }
    if (built.lengthWords > 0) plan.length = built.lengthWords;
    plan.start = built.startAddress;
    plan.end = built.endAddress;
    if (!sources.verify) {
        startGeneration(device, plan, slot);
        return watchGeneration(device, guard, plan, s.moduleOf(slot));
    }
    // Played on until the analyzer has a whole repetition, then stopped whatever the capture did.
    plan.continuous = true;
    startGeneration(device, plan, slot);
    std::vector<std::vector<uint8_t>> captured;
    try {
        captured = captureLoopback(device, guard, built);
    } catch (...) {
        stopGenerator(device, s.moduleOf(slot), guard);
        throw;
    }
    if (!stopGenerator(device, s.moduleOf(slot), guard))
        throw CliError(kExitFailure, "the generator did not stop");
    device.close();
    return compareLoopback(built, captured);
}

}  // namespace vantix::cli
