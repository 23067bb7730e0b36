// SPDX-License-Identifier: MIT
#include "python/Instrument.h"

#include <dlfcn.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "cli/FindInstruments.h"
#include "cli/Writing.h"
#include "common/protocol/Commands.h"
#include "common/protocol/Modes.h"
#include "common/protocol/Status.h"
#include "python/Errors.h"
#include "session/Locate.h"
#include "session/Pattern.h"

namespace py = pybind11;

namespace vantix::python {
namespace {

// The library, its one device and the program-wide sample store are one per process: one call at a
// time, taken with the GIL released so other Python threads run meanwhile.
std::mutex& instrumentMutex() {
    // Not recursive: a method holding it must not call another that locks it, which is why
    // stopAndWait and requireOpen take no lock themselves.
    static std::mutex m;
    return m;
}
// Set while an Instrument holds the device; scan() and a second Instrument are refused then.
bool anyOpen = false;

// The end of a capture is noticed this soon; Ctrl-C is looked for as often.
constexpr int64_t kPollMs = 5;
// At one poll every 5 ms this allows 1000 polls.
constexpr int64_t kStopWaitMs = 5000;

// The folder the programs run from, found from the library's own: the build's bin/ holds the
// library, the circuit files and the virtual instrument; an install has the programs' folder at
// VANTIX_BINDIR_FROM_LIBDIR from the library's.
std::string programFolder() {
    // The address of OpenUSB lies inside the loaded library, so dladdr reports that file's path.
    // If it finds none, the session's own lookup is used.
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&::OpenUSB), &info) == 0 || !info.dli_fname)
        return session::programFolder();
    const std::string libFolder = std::filesystem::path(info.dli_fname).parent_path().string() + "/";
    // The virtual instrument lying beside the library marks a build folder; otherwise the path is
    // built for an install.
    if (std::filesystem::exists(libFolder + std::string(session::kVirtualPlugin))) return libFolder;
    return libFolder + VANTIX_BINDIR_FROM_LIBDIR;
}

// Gives a position in choices, not a period; callers index the same span with it. Text that
// matches nothing throws, with the accepted periods listed.
int intervalChoice(const std::string& text, std::span<const session::IntervalChoice> choices) {
    if (const auto index = session::choiceByPeriod(choices, text)) return *index;
    std::string items;
    for (const auto& c : choices) items += (items.empty() ? "" : ", ") + std::to_string(c.ns) + "ns";
    throw Error(Kind::Argument, "interval: '" + text + "' is not one of " + items);
}

// Empty text passes through as empty, leaving the choice to cli::Device::bringUp; an unknown name
// throws.
std::string modeFor(const std::string& text) {
    if (text.empty()) return {};
    const std::string_view mode = cli::modeByName(text);
    if (mode.empty()) throw Error(Kind::Argument, "unknown mode '" + text + "' (vantix.modes() lists them)");
    return std::string(mode);
}

// Sleep ms in poll steps; false as soon as a Python signal handler raised.
bool sleepMs(int64_t ms, std::optional<py::error_already_set>& pending) {
    // The last step is cut to what is left: 12 ms sleeps 5, 5 and 2. With ms at 0 the loop is
    // skipped, so signals are not looked at.
    for (int64_t slept = 0; slept < ms; slept += kPollMs) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(kPollMs, ms - slept)));
        if (interrupted(pending)) return false;
    }
    return true;
}

// Wall clock time in seconds since the epoch, kept as a fraction; it becomes the capture's start
// time.
double now() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

void selectVirtual(const std::string& spec) {
    // The options the process started with: a type-only spec adds to them, as --virtual=TYPE does.
    static const std::string original = std::getenv("VANTIX_VIRTUAL") ? std::getenv("VANTIX_VIRTUAL") : "";
    // The static above is filled on the first call, before any setenv below can change the
    // variable, so later calls still see the starting options.
    const std::string folder = programFolder();
    const auto plugin = session::virtualPluginPath(folder);
    if (!plugin) {
        throw Error(Kind::Open,
                    "the virtual instrument " + session::expectedPluginPath(folder) + " is not installed");
    }
    // One character that is not a digit makes spec an option list, which replaces the variable
    // whole.
    if (spec.find_first_not_of("0123456789") != std::string::npos) {
        ::setenv("VANTIX_KIT", plugin->c_str(), 1);
        ::setenv("VANTIX_VIRTUAL", spec.c_str(), 1);
    } else {
        // Only digits or nothing get here: "" becomes type 8, "007" becomes 7, and 70000 is
        // refused. A number too large for long is clamped by strtol and so refused too.
        const std::string type = spec.empty() ? "8" : spec;
        char* end = nullptr;
        const long number = std::strtol(type.c_str(), &end, 10);
        if (*end != '\0' || number > 0xFFFF)
            throw Error(Kind::Argument, "virtual: TYPE must be a number 0..65535, not '" + spec + "'");
        ::setenv("VANTIX_VIRTUAL", original.c_str(), 1);
        // The variable was put back to the starting options just before, so an option list from an
        // earlier call does not linger under the new type.
        session::selectVirtualInstrument(*plugin, std::to_string(number));
    }
    // A plug-in already loaded read its options at its first use; it reads them again now.
    if (void* handle = ::dlopen(plugin->c_str(), RTLD_NOW | RTLD_NOLOAD)) {
        // RTLD_NOLOAD gives a handle only if the plug-in is already in the process, and that
        // handle counts as a reference, hence the dlclose. A plug-in without this symbol is left
        // as it is.
        if (auto reconfigure = reinterpret_cast<int (*)()>(::dlsym(handle, "VantixVirtualReconfigure")))
            reconfigure();
        ::dlclose(handle);
    }
}

std::vector<ScanInfo> scan() {
    py::gil_scoped_release nogil;
    std::lock_guard lock(instrumentMutex());
    if (anyOpen) throw Error(Kind::Open, "the instrument is open in this process; scan before opening it");
    std::vector<cli::FoundInstrument> found;
    try {
        found = cli::findInstruments();
    } catch (const cli::CliError& e) {
        if (e.result == VANTIX_ERR_NO_DEVICE) return {};
        throw;
    }
    std::vector<ScanInfo> out;
    for (const cli::FoundInstrument& f : found) {
        auto text = [](const std::string& s) {
            return s.empty() ? std::nullopt : std::optional<std::string>(s);
        };
        const std::string_view mode = modes::startupMode(f.deviceType);
        ScanInfo info{
            f.deviceType,
            cli::modelName(f.deviceType),
            f.hardwareInfo,
            std::nullopt,
            mode.empty() ? std::nullopt : std::optional<std::string>(mode),
            text(f.info.position()),
            text(f.info.serial),
            f.info.busy == Busy::Unknown ? std::nullopt : std::optional<bool>(f.info.busy == Busy::Yes)};
        if (f.hardwareInfo)
            info.board = status::boardByte(*f.hardwareInfo) == status::kWideBoard ? "wide" : "narrow";
        out.push_back(std::move(info));
    }
    return out;
}

std::vector<std::string> modeNames() {
    std::vector<std::string> out;
    for (const auto& mode : modes::kModes) out.emplace_back(mode.name);
    return out;
}

Instrument::Instrument(const std::string& mode, const std::string& device) : chosen_(device) {
    {
        py::gil_scoped_release nogil;
        std::lock_guard lock(instrumentMutex());
        if (anyOpen) throw Error(Kind::Open, "an instrument is already open in this process; close it first");
        anyOpen = true;
    }
    try {
        bringUp(mode);
    } catch (...) {
        anyOpen = false;
        throw;
    }
}

Instrument::~Instrument() {
    // close() releases the GIL, so the object must be destroyed by a thread that holds it.
    close();
}

void Instrument::bringUp(const std::string& text) {
    const std::string mode = modeFor(text);
    py::gil_scoped_release nogil;
    std::lock_guard lock(instrumentMutex());
    continuous_.clear();
    device_.close();
    std::optional<cli::ChosenForNow> chosen;
    if (!chosen_.empty()) chosen.emplace(chosen_);
    try {
        device_.bringUp({mode, session::circuitFolder(programFolder())});
    } catch (...) {
        device_.close();  // as the command line leaves it: closed
        throw;
    }
}

void Instrument::setMode(const std::string& mode) {
    // A closed instrument is refused here, not opened again: bringUp() itself would open it.
    requireOpen();
    bringUp(mode.empty() ? std::string() : mode);
}

void Instrument::close() {
    py::gil_scoped_release nogil;
    std::lock_guard lock(instrumentMutex());
    // The stops have to go out while the session is still open. They are sent without
    // stopAndWait's polling. On a second call the set is empty and the session closed, so nothing
    // is sent.
    for (const int slot : continuous_)
        device_.session.send(device_.session.moduleOf(slot), cmd::kStopGeneration);
    continuous_.clear();
    if (device_.session.isOpen()) device_.close();
    anyOpen = false;
}

bool Instrument::isOpen() const {
    return device_.session.isOpen();
}

void Instrument::requireOpen() const {
    if (!device_.session.isOpen()) throw Error(Kind::Open, "the instrument is closed");
}

std::vector<ModuleInfo> Instrument::analyzers() const {
    std::vector<ModuleInfo> out;
    const session::Session& s = device_.session;
    // Analyzers occupy the slots below kFirstGeneratorSlot. The number comes from the slot, so
    // slot 0 is analyzer 1, and an empty slot leaves a gap instead of shifting the later numbers.
    for (int slot = 0; slot < session::kFirstGeneratorSlot; ++slot) {
        if (s.hasAnalyzer(slot))
            out.push_back({slot + 1, s.moduleOf(slot), s.channelsOf(slot), s.dataCountOf(slot)});
    }
    return out;
}

std::vector<ModuleInfo> Instrument::generators() const {
    std::vector<ModuleInfo> out;
    const session::Session& s = device_.session;
    for (int slot = session::kFirstGeneratorSlot; slot < session::kSlots; ++slot) {
        if (s.hasGenerator(slot)) {
            // Numbers restart at 1 for the first generator slot; generate() and stopGenerator()
            // reverse this sum to find the slot.
            out.push_back({slot - session::kFirstGeneratorSlot + 1, s.moduleOf(slot), s.channelsOf(slot),
                           s.dataCountOf(slot)});
        }
    }
    return out;
}

// Stop (17 or 145) and wait until the StatusWord says the stop has completed.
void Instrument::stopAndWait(int32_t module, bool generator) {
    device_.send(module, generator ? cmd::kStopGeneration : cmd::kStopCapture);
    // Sleeps before each look, so the first status is read 5 ms after the stop was sent.
    for (int64_t waited = 0; waited < kStopWaitMs; waited += kPollMs) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
        const uint32_t word = device_.status(module);
        if (!(generator ? session::Session::generatorStopping(word)
                        : session::Session::captureStopping(word)))
            return;
    }
    // A capture still stopping after the wait returns without an error, as its callers go on to
    // throw the timeout or the Ctrl-C themselves.
    if (generator) throw Error(Kind::Vantix, "the generator did not stop");
}

bool Instrument::externalClock() const {
    return modes::externalClock(device_.session.modeName);
}

CaptureData Instrument::capture(const std::string& intervalText, int analyzer, std::optional<int64_t> samples,
                                std::optional<int64_t> timeNs, int64_t timeoutMs, uint64_t clockRateHz) {
    const session::IntervalChoice& interval =
        session::analyzerIntervals()[intervalChoice(intervalText, session::analyzerIntervals())];
    if (timeoutMs <= 0) throw Error(Kind::Argument, "timeout: must be more than 0");
    std::optional<py::error_already_set> pending;
    py::gil_scoped_release nogil;
    std::lock_guard lock(instrumentMutex());
    requireOpen();
    session::Session& s = device_.session;
    const int slot = analyzer - 1;
    device_.requireSlot(analyzer >= 1 && analyzer <= 4 && s.hasAnalyzer(slot), "analyzer", analyzer,
                        s.counts[0]);
    const int32_t module = s.moduleOf(slot);
    const bool external = modes::externalClock(s.modeName);
    if (clockRateHz != 0 && !external)
        throw Error(Kind::Argument, "clock_rate is for the extclock modes; the others sample at interval");
    if (external && timeNs && clockRateHz == 0)
        throw Error(Kind::Argument,
                    "time: the external clock's rate is unknown; give clock_rate or use samples");
    const int64_t periodNs = external ? 0 : interval.ns;
    cli::OutputPlan plan;
    plan.samples = samples;
    plan.timeNs = timeNs;
    const exporter::Range range = cli::exportRange(plan, s.dataCountOf(slot), periodNs, clockRateHz,
                                                   "analyzer " + std::to_string(analyzer) + " captures");

    const double started = now();
    const auto stopped = [&] {
        stopAndWait(module, false);
        device_.close();
        anyOpen = false;
        throw std::move(*pending);
    };
    cli::requireSent(s.setSampleInterval(slot, interval.code), module, cmd::kSetSampleInterval);
    cli::requireSent(s.startCapture(slot), module, cmd::kStartCapture);
    if (s.needsPrefill(slot)) {
        if (!sleepMs(s.prefillWaitMs(slot, interval.ns), pending)) stopped();
        cli::requireSent(s.endPrefill(slot), module, cmd::kPrefillDone);
    }
    uint32_t word = 0;
    for (int64_t waited = 0;; waited += kPollMs) {
        if (!sleepMs(kPollMs, pending)) stopped();
        word = device_.status(module);
        if (!session::Session::captureRunning(word)) break;
        if (waited + kPollMs >= timeoutMs) {
            stopAndWait(module, false);
            throw Error(Kind::Timeout, "the capture did not end within " + std::to_string(timeoutMs) +
                                           " ms (no trigger or no sample clock?)");
        }
    }
    const int32_t readout = s.readCapture(slot, word);
    if (readout != VANTIX_OK) {
        throw Error(Kind::Transfer, "ReadLogiData: " + cli::describeResult(readout), readout);
    }
    const int64_t count = range.count < 0 ? s.dataCountOf(slot) : range.count;
    return CaptureData::fromSlot(session::captureBuffer()[slot], s.channelsOf(slot), count, periodNs,
                                 clockRateHz, started);
}

std::vector<std::string> Instrument::generate(const std::vector<Row>& rows, const std::string& intervalText,
                                              bool once, int generator, std::optional<int> length,
                                              std::optional<uint32_t> start, std::optional<uint32_t> end,
                                              int64_t timeoutMs, int64_t durationMs) {
    const session::IntervalChoice& interval =
        session::generatorIntervals()[intervalChoice(intervalText, session::generatorIntervals())];
    if (length && !session::lengthByText(std::to_string(*length)))
        throw Error(Kind::Argument, "length: " + std::to_string(*length) + " is not 32, 64, 128 or 256");
    if (length && (start || end)) throw Error(Kind::Argument, "length and start/end exclude each other");
    if (durationMs >= 0 && once) throw Error(Kind::Argument, "duration needs once=False");
    session::PatternLengths lengths{};
    for (const auto& [channel, bits] : rows) {
        if (channel < 0 || channel >= VANTIX_CHANNELS)
            throw Error(Kind::Argument, "pattern: channel " + std::to_string(channel) + " is not 0..31");
        if (bits.size() > VANTIX_SAMPLES_PER_CHANNEL) {
            throw Error(Kind::Argument, "pattern: CH" + std::to_string(channel + 1) + " has more than " +
                                            std::to_string(VANTIX_SAMPLES_PER_CHANNEL) + " bits");
        }
        lengths[static_cast<std::size_t>(channel)] = bits.size();
    }

    std::optional<py::error_already_set> pending;
    std::vector<std::string> warnings;
    py::gil_scoped_release nogil;
    std::lock_guard lock(instrumentMutex());
    requireOpen();
    session::Session& s = device_.session;
    const int slot = generatorSlot(generator);
    const std::string name = "generator " + std::to_string(generator);
    const bool addressRange = s.playsAddressRange(slot);
    if ((start || end) && !addressRange)
        throw Error(Kind::Argument,
                    "start/end: " + name + " plays a pattern length, not an address range; use length");
    if (length && addressRange)
        throw Error(Kind::Argument, "length: " + name + " plays an address range; use start and end");

    auto& pattern = session::captureBuffer()[slot];
    std::memset(pattern, 0, sizeof pattern);
    for (const auto& [channel, bits] : rows) {
        const uint8_t* bit = bits.data();
        for (py::ssize_t i = 0; i < bits.size(); ++i) pattern[channel][i] = bit[i] ? 255 : 0;
    }
    const int channels = s.channelsOf(slot);
    const int32_t dataCount = s.dataCountOf(slot);
    for (int channel : session::channelsBeyond(lengths, channels)) {
        warnings.push_back("CH" + std::to_string(channel) + " is beyond the generator's " +
                           std::to_string(channels) + " channels and is not played");
    }
    for (int c = 0; c < std::min(channels, VANTIX_CHANNELS); ++c) {
        if (lengths[static_cast<std::size_t>(c)] > dataCount) {
            warnings.push_back("CH" + std::to_string(c + 1) + " has " + std::to_string(lengths[c]) +
                               " bits; the generator holds " + std::to_string(dataCount));
        }
    }

    // Settings, upload and start, as the application's Run sends them.
    const int32_t module = s.moduleOf(slot);
    cli::requireSent(s.setOutputInterval(slot, interval.code), module, cmd::kSetOutputInterval);
    cli::requireSent(s.setRepeat(slot, !once), module, cmd::kSetRepeatMode);
    if (!addressRange)
        cli::requireSent(s.setPatternLength(slot, length.value_or(256)), module, cmd::kSetPatternLength);
    const int32_t upload = s.upload(slot);
    if (upload != VANTIX_OK)
        throw Error(Kind::Transfer, "SendGenData: " + cli::describeResult(upload), upload);
    if (const auto failed =
            s.startPattern(slot, start.value_or(0), end.value_or(1023), session::Checking::StopAtFailure))
        cli::requireSent(failed->result, failed->module, failed->code);

    const auto stopped = [&] {
        stopAndWait(module, true);
        continuous_.erase(slot);
        device_.close();
        anyOpen = false;
        throw std::move(*pending);
    };
    if (!once) {
        continuous_.insert(slot);
        if (durationMs < 0) return warnings;
        if (!sleepMs(durationMs, pending)) stopped();
        stopAndWait(module, true);
        continuous_.erase(slot);
        return warnings;
    }
    for (int64_t waited = 0;; waited += kPollMs) {
        if (!sleepMs(kPollMs, pending)) stopped();
        if (!session::Session::generating(device_.status(module))) break;
        if (waited + kPollMs >= timeoutMs) {
            stopAndWait(module, true);
            throw Error(Kind::Timeout,
                        "the generation did not end within " + std::to_string(timeoutMs) + " ms");
        }
    }
    return warnings;
}

int Instrument::generatorSlot(int generator) {
    const session::Session& s = device_.session;
    const int slot = session::kFirstGeneratorSlot + generator - 1;
    device_.requireSlot(generator >= 1 && generator <= 4 && s.hasGenerator(slot), "generator", generator,
                        s.counts[1]);
    return slot;
}

pattern::GeneratorShape Instrument::generatorShape(int generator, bool* choosesLength) {
    requireOpen();
    const session::Session& s = device_.session;
    const int slot = generatorSlot(generator);
    *choosesLength = s.choosesLength(slot);
    return {s.channelsOf(slot), s.dataCountOf(slot), s.playsAddressRange(slot),
            "generator " + std::to_string(generator), s.samplesPerAddress(slot)};
}

void Instrument::stopGenerator(int generator) {
    py::gil_scoped_release nogil;
    std::lock_guard lock(instrumentMutex());
    requireOpen();
    session::Session& s = device_.session;
    const int slot = generatorSlot(generator);
    stopAndWait(s.moduleOf(slot), true);
    continuous_.erase(slot);
}

}  // namespace vantix::python
