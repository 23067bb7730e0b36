// vantix generate: upload a pattern to a generator and play it once or until stopped.
#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "Commands.h"
#include "Device.h"
#include "Pattern.h"
#include "protocol/Commands.h"
#include "protocol/Status.h"

namespace vantix::cli {
namespace {

constexpr std::array<OptionSpec, 15> kOptions = {{
    kVirtualOption,
    {"mode", 0, Value::Required, "MODE",
     "circuit mode (default: the model's own; see vantix capture --help)"},
    {"generator", 'g', Value::Required, "N", "generator 1..4 of the circuit (default 1)"},
    {"pattern", 'p', Value::Required, "TEXT",
     "the pattern, lines separated by ';', e.g. 'CH1=0101;CH2=1010'"},
    {"pattern-file", 'P', Value::Required, "FILE", "read the pattern from FILE, one line per channel"},
    {"interval", 'i', Value::Required, "INTERVAL",
     "output interval: 10ns, 25ns, 50ns, 100ns (default), 250ns or 500ns"},
    {"once", 0, Value::None, "", "play the pattern once and wait for the end (the default)"},
    {"continuous", 0, Value::None, "", "repeat the pattern until SIGINT (Ctrl-C), SIGTERM or --duration"},
    {"duration", 'd', Value::Required, "DURATION",
     "with --continuous: stop after DURATION, e.g. 5s or 200ms"},
    {"length", 'l', Value::Required, "WORDS", "pattern length 32, 64, 128 or 256 (default 256)"},
    {"start", 0, Value::Required, "ADDRESS", "first address played, on address-range generators (default 0)"},
    {"end", 0, Value::Required, "ADDRESS", "last address played, on address-range generators (default 1023)"},
    {"timeout", 0, Value::Required, "DURATION", "with --once: give up after DURATION (default 10s)"},
    kVerboseOption,
    kHelpOption,
}};

// The generator's interval items, in selector order; the index goes through the code table.
constexpr std::array<int64_t, 6> kIntervalsNs = {10, 25, 50, 100, 250, 500};
constexpr int32_t kIntervalCodes[] = {128, 129, 112, 113, 114, 96};
constexpr int64_t kPollMs = 200;
constexpr int64_t kStopWaitMs = 5000;

std::span<const OptionSpec> specs() {
    return kOptions;
}

void printHelp() {
    std::printf(
        "Usage: vantix generate (--pattern TEXT | --pattern-file FILE) [OPTIONS]\n\n"
        "Bring the instrument up, upload a pattern to a generator and start it.\n\nOptions:\n%s\n"
        "Pattern lines: \"CHn=bits\" with n = 1..9 (the third character) and bits of 0 and 1, sample 0\n"
        "first. Without '=' the whole line is the bits. Channels without a line play 0.\n\n"
        "Exit status: 0 done (also after SIGINT/SIGTERM ends --continuous and the generator has\n"
        "stopped), 1 instrument failure, 2 bad options or pattern, 130 --once interrupted.\n",
        optionHelp(specs()).c_str());
}

std::vector<std::string> patternLines(const ParsedOptions& options) {
    const auto text = options.get("pattern");
    const auto file = options.get("pattern-file");
    if (text.has_value() == file.has_value()) {
        throw CliError(kExitUsage, "give the pattern with either --pattern or --pattern-file");
    }
    if (text) return patternLinesFromOption(*text);
    std::ifstream in(*file, std::ios::binary);
    if (!in) throw CliError(kExitUsage, "--pattern-file: cannot read '" + *file + "'");
    std::ostringstream contents;
    contents << in.rdbuf();
    return patternLinesFromFile(contents.str());
}

// Stop the generator (145) and wait until StatusWord bit 3 clears; false if it never does.
bool stopGenerator(Device& device, int32_t module, SignalGuard& guard) {
    device.send(module, cmd::kStopGeneration);
    logStep("sent 145 (stop generation) to module " + std::to_string(module));
    for (int64_t waited = 0; waited < kStopWaitMs; waited += kPollMs) {
        guard.waitMs(kPollMs);
        if (!(device.status(module) & status::kGeneratorStopping)) return true;
    }
    return false;
}

std::string signalName(int signal) {
    return signal == SIGTERM ? "SIGTERM" : "SIGINT";
}

}  // namespace

int runGenerate(std::span<const std::string> args) {
    const ParsedOptions options = parseCommand("generate", specs(), args);
    if (options.has("help")) {
        printHelp();
        return 0;
    }
    const int interval = intervalIndex(options.get("interval").value_or("100ns"), kIntervalsNs,
                                       "10ns, 25ns, 50ns, 100ns, 250ns, 500ns");
    const int generator = static_cast<int>(integerOption(options, "generator", 1, 1, 4));
    if (options.has("once") && options.has("continuous")) {
        throw CliError(kExitUsage, "--once and --continuous exclude each other");
    }
    const bool continuous = options.has("continuous");
    int64_t durationMs = -1;
    if (auto text = options.get("duration")) {
        if (!continuous) throw CliError(kExitUsage, "--duration needs --continuous");
        const auto ms = parseDurationMs(*text);
        if (!ms || *ms <= 0)
            throw CliError(kExitUsage, "--duration: '" + *text + "' is not a duration like 5s");
        durationMs = *ms;
    }
    int64_t timeoutMs = 10'000;
    if (auto text = options.get("timeout")) {
        const auto ms = parseDurationMs(*text);
        if (!ms || *ms <= 0)
            throw CliError(kExitUsage, "--timeout: '" + *text + "' is not a duration like 10s");
        timeoutMs = *ms;
    }
    const int64_t length = integerOption(options, "length", 256, 32, 256);
    if (length != 32 && length != 64 && length != 128 && length != 256) {
        throw CliError(kExitUsage, "--length: " + std::to_string(length) + " is not 32, 64, 128 or 256");
    }
    const bool addressesGiven = options.has("start") || options.has("end");
    if (addressesGiven && options.has("length")) {
        throw CliError(kExitUsage, "--length and --start/--end exclude each other");
    }
    const auto start = static_cast<uint32_t>(integerOption(options, "start", 0, 0, 0xFFFFFFFF));
    const auto end = static_cast<uint32_t>(integerOption(options, "end", 1023, 0, 0xFFFFFFFF));
    std::string mode;
    if (auto text = options.get("mode")) {
        mode = std::string(modeByName(*text));
        if (mode.empty())
            throw CliError(kExitUsage, "--mode: unknown mode '" + *text + "' (see vantix capture --help)");
    }

    const int slot = VANTIX_ANALYZER_SLOTS + generator - 1;
    PatternLengths lengths{};
    if (auto error = parsePattern(patternLines(options), captureBuffer()[slot], &lengths)) {
        throw CliError(kExitUsage, "pattern line " + std::to_string(error->line) + ": " + error->reason);
    }

    SignalGuard guard;
    const std::string folder = programFolder();
    applyVirtual(options, folder);
    Device device;
    device.bringUp({mode, folder});
    if (generator > device.counts[1]) {
        throw CliError(kExitUsage, "the circuit \"" + device.modeName + "\" has " +
                                       std::to_string(device.counts[1]) + " generator(s), not " +
                                       std::to_string(generator));
    }
    const int32_t module = device.table[slot];
    const int channels = device.table[8 + slot];
    const int32_t dataCount = device.table[16 + slot];
    const bool addressRange =
        device.properties.Version[module & 15] == 4 && device.properties.Revision[module & 15] == 4;
    if (addressesGiven && !addressRange) {
        throw CliError(kExitUsage, "--start/--end: generator " + std::to_string(generator) +
                                       " plays a pattern length, not an address range; use --length");
    }
    if (options.has("length") && addressRange) {
        throw CliError(kExitUsage, "--length: generator " + std::to_string(generator) +
                                       " plays an address range; use --start and --end");
    }
    for (int c = 0; c < static_cast<int>(lengths.size()); ++c) {
        if (lengths[c] == 0) continue;
        if (c >= channels) {
            std::fprintf(stderr,
                         "vantix: warning: CH%d is beyond the generator's %d channels and is not played\n",
                         c + 1, channels);
        } else if (lengths[c] > dataCount) {
            std::fprintf(stderr, "vantix: warning: CH%d has %lld bits; the generator holds %d\n", c + 1,
                         static_cast<long long>(lengths[c]), dataCount);
        }
    }

    device.sendValue(module, cmd::kSetOutputInterval, static_cast<uint32_t>(kIntervalCodes[interval]));
    device.sendValue(module, cmd::kSetRepeatMode, continuous ? 0 : 1);
    if (!addressRange) {
        // As the application does: the length is only chosen on generators of 256 words.
        uint32_t code = 5;
        if (dataCount == 256) code = length == 64 ? 6 : length == 128 ? 7 : length == 256 ? 8 : 5;
        device.sendValue(module, cmd::kSetPatternLength, code);
    }
    logStep("uploading the pattern to module " + std::to_string(module));
    const int32_t upload = SendGenData(slot, device.hardwareInfo, device.table, &captureBuffer()[0][0][0]);
    if (upload != VANTIX_OK) throw CliError(kExitFailure, "SendGenData: " + describeResult(upload));
    device.send(module, cmd::kBeforeUploadOrStart);
    for (int i = 0; i < 16; ++i) device.send(module, cmd::kAfterUpload);
    if (addressRange) {
        device.sendValue(module, cmd::kSetStartAddress, start);
        device.sendValue(module, cmd::kSetEndAddress, end);
    }
    device.send(module, cmd::kBeforeUploadOrStart);
    device.send(module, cmd::kStartGeneration);
    logStep(std::string("generating ") + (continuous ? "continuously" : "once"));

    for (int64_t waited = 0;; waited += kPollMs) {
        const int64_t step = durationMs >= 0 ? std::min(kPollMs, durationMs - waited) : kPollMs;
        if (!guard.waitMs(step)) {
            const bool stopped = stopGenerator(device, module, guard);
            if (!stopped) throw CliError(kExitFailure, "the generator did not stop");
            std::fprintf(stderr, "vantix: generation stopped by %s\n", signalName(guard.caught()).c_str());
            return continuous ? 0 : kExitInterrupted;
        }
        if (!(device.status(module) & status::kGenerating)) break;  // played to the end
        if (continuous && durationMs >= 0 && waited + step >= durationMs) {
            if (!stopGenerator(device, module, guard))
                throw CliError(kExitFailure, "the generator did not stop");
            break;
        }
        if (!continuous && waited + kPollMs >= timeoutMs) {
            stopGenerator(device, module, guard);
            throw CliError(kExitFailure,
                           "the generation did not end within " + std::to_string(timeoutMs) + " ms");
        }
    }
    logStep("generation ended");
    return 0;
}

}  // namespace vantix::cli
