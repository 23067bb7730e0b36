// SPDX-License-Identifier: MIT
// Bring-up, commands and status reads through the session; result codes in words.
#include "cli/Device.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>

#include "cli/Progress.h"
#include "common/TerminalText.h"
#include "common/protocol/Modes.h"

namespace vantix::cli {
namespace {

// Drives the instrument through the session and turns failed results into CliErrors that carry a
// sentence, a Fault and, where there is one, the result code. open or bringUp comes first, with
// callbacks that log the steps; send, sendValue and status then work on the open session. The
// result table supplies the wording for their messages. SignalGuard stands apart from this: it
// holds back SIGINT and SIGTERM so that a wait can end early and the caller can still tidy up. The
// verbose flag is shared by the whole program and decides whether logStep prints.
bool verbose = false;

struct ResultText {
    int32_t code;
    std::string_view name;
    std::string_view text;
};

// The size is written out, so a new code needs it raised as well. A size larger than the list
// would leave entries with code 0 and empty text.
constexpr std::array<ResultText, 24> kResults = {{
    {VANTIX_OK, "VANTIX_OK", "success"},
    {VANTIX_ERR_KIT_OPEN, "VANTIX_ERR_KIT_OPEN", "cannot open the USB driver"},
    {VANTIX_ERR_KIT_VERSION, "VANTIX_ERR_KIT_VERSION", "the USB driver is too old"},
    {VANTIX_ERR_DEVICE_OPEN, "VANTIX_ERR_DEVICE_OPEN", "cannot open the USB device"},
    {VANTIX_ERR_NO_DEVICE, "VANTIX_ERR_NO_DEVICE", "no instrument found"},
    {VANTIX_WARN_UNKNOWN_TYPE, "VANTIX_WARN_UNKNOWN_TYPE", "the connected device is not a Vantix"},
    {VANTIX_WARN_SEVERAL, "VANTIX_WARN_SEVERAL", "more than one instrument is connected"},
    {VANTIX_ERR_NOT_OPEN, "VANTIX_ERR_NOT_OPEN", "no instrument is open"},
    {VANTIX_ERR_ARGUMENT, "VANTIX_ERR_ARGUMENT", "the library refused the transfer's size"},
    {VANTIX_ERR_WRITE, "VANTIX_ERR_WRITE", "sending to the instrument failed"},
    {VANTIX_ERR_READ, "VANTIX_ERR_READ", "reading from the instrument failed"},
    {VANTIX_ERR_NO_MODULE, "VANTIX_ERR_NO_MODULE", "no circuit module found"},
    {VANTIX_ERR_NO_ANA_GEN, "VANTIX_ERR_NO_ANA_GEN", "neither analyzer nor generator module found"},
    {VANTIX_ERR_ANA_CHANNELS, "VANTIX_ERR_ANA_CHANNELS", "bad analyzer channel count"},
    {VANTIX_ERR_ANA_DEPTH, "VANTIX_ERR_ANA_DEPTH", "bad analyzer data count"},
    {VANTIX_ERR_GEN_CHANNELS, "VANTIX_ERR_GEN_CHANNELS", "bad generator channel count"},
    {VANTIX_ERR_GEN_DEPTH, "VANTIX_ERR_GEN_DEPTH", "bad generator data count"},
    {VANTIX_ERR_UNKNOWN_MODE, "VANTIX_ERR_UNKNOWN_MODE", "no circuit exists for this mode"},
    {VANTIX_ERR_FILE_MISSING, "VANTIX_ERR_FILE_MISSING", "the circuit file is not found"},
    {VANTIX_ERR_FILE_CONTENT, "VANTIX_ERR_FILE_CONTENT", "the circuit file has bad contents"},
    {VANTIX_ERR_NSTATUS, "VANTIX_ERR_NSTATUS", "download failed (nSTATUS=0)"},
    {VANTIX_ERR_CONF_DONE, "VANTIX_ERR_CONF_DONE", "download failed (CONF_DONE=0)"},
    {VANTIX_ERR_READOUT_TABLE, "VANTIX_ERR_READOUT_TABLE", "the readout cannot handle this module"},
    {VANTIX_ERR_UPLOAD_SLOT, "VANTIX_ERR_UPLOAD_SLOT", "the upload refused the slot"},
}};

// Returns null for a code that is not listed; resultName and describeResult then supply general
// words.
const ResultText* findResult(int32_t code) {
    for (const auto& r : kResults) {
        if (r.code == code) return &r;
    }
    return nullptr;
}

std::string commandText(int32_t module, int32_t code) {
    return "command " + std::to_string(code) + " to module " + std::to_string(module);
}

// Everything except VANTIX_OK throws, the VANTIX_WARN_ codes included. Unless the caller says
// otherwise the fault counts as a transfer's.
void requireOk(int32_t result, const std::string& what, Fault fault = Fault::Transfer) {
    if (result != VANTIX_OK)
        throw CliError(kExitFailure, what + ": " + describeResult(result), fault, result);
}

// Verbose: OpenUSB's result and the model it found.
std::function<void(const session::Outcome&)> logOpen(const session::Session& session) {
    // Holds the session by reference, so that deviceType is read when the step reports and not
    // when the callback is made. The callback must not outlive the session.
    return [&session](const session::Outcome& step) {
        if (step.step == session::Step::Open) {
            logStep("OpenUSB: " + describeResult(step.result) + ", DeviceType " +
                    std::to_string(session.deviceType));
        }
    };
}

// The rule the install put in place; udev reads /usr/lib/udev/rules.d and /etc/udev/rules.d only.
std::string permissionHint() {
    const std::string rule = VANTIX_UDEV_RULE;
    // True when the rule already lies where udev looks, so reloading is enough. A rule under
    // /usr/local, for example, makes the hint begin with the copy to /etc/udev/rules.d.
    const bool read = rule.starts_with("/usr/lib/udev/") || rule.starts_with("/lib/udev/") ||
                      rule.starts_with("/etc/udev/");
    return "if it is a permission problem, the udev rule " + rule +
           " gives access: " + (read ? "" : "sudo cp " + rule + " /etc/udev/rules.d/ && ") +
           "sudo udevadm control --reload, then plug the instrument in again";
}

// Whether the instrument OpenUSB went for (the one VANTIX_DEVICE names, else the first) is one
// the kit says another program holds.
bool heldElsewhere() {
    const std::string_view wanted = chosenDevice();
    for (const InstrumentInfo& instrument : listInstruments().instruments) {
        if (wanted.empty() || names(wanted, instrument)) return instrument.busy == Busy::Yes;
    }
    return false;
}

[[noreturn]] void throwOpenFailure(const session::Outcome& failed) {
    if (failed.step == session::Step::Version) {
        throw CliError(
            kExitFailure,
            "the library libvantix.so is not version 4.50 (it reports " + std::to_string(failed.result) + ")",
            Fault::Open);
    }
    if (failed.step == session::Step::HardwareInfo) {
        throw CliError(kExitFailure, "HardwareInfo read (command 225): " + describeResult(failed.result),
                       Fault::Open, failed.result);
    }
    if (failed.result == VANTIX_ERR_DEVICE_OPEN && heldElsewhere()) {
        throw CliError(kExitFailure,
                       "OpenUSB: " + describeResult(failed.result) + "; another program holds it",
                       Fault::Open, failed.result);
    }
    if (failed.result == VANTIX_ERR_DEVICE_OPEN) {
        throw CliError(kExitFailure, "OpenUSB: " + describeResult(failed.result) + "; " + permissionHint(),
                       Fault::Open, failed.result);
    }
    if (const std::string_view wanted = chosenDevice();
        failed.result == VANTIX_ERR_NO_DEVICE && !wanted.empty()) {
        // Name what was asked for and what is there, so a mistyped serial or a replugged
        // instrument's new address shows at once.
        const Listing listing = listInstruments();
        std::string attached;
        for (const InstrumentInfo& instrument : listing.instruments)
            attached += (attached.empty() ? "" : ", ") + instrumentName(instrument);
        throw CliError(
            kExitFailure,
            "OpenUSB: no instrument \"" + std::string(wanted) + "\" " + resultSuffix(failed.result) + "; " +
                (attached.empty()
                     ? "none is attached: check the USB cable, or use the virtual instrument with --virtual"
                     : "attached: " + attached),
            Fault::Open, failed.result);
    }
    if (failed.result == VANTIX_ERR_NO_DEVICE) {
        throw CliError(kExitFailure,
                       "OpenUSB: " + describeResult(failed.result) +
                           "; check the USB cable, or use the virtual instrument with --virtual",
                       Fault::Open, failed.result);
    }
    if (failed.result == VANTIX_WARN_SEVERAL) {
        throw CliError(kExitFailure,
                       "OpenUSB: " + describeResult(failed.result) +
                           "; choose one with --device POSITION or --device SERIAL (vantix scan lists them)",
                       Fault::Open, failed.result);
    }
    throw CliError(kExitFailure, "OpenUSB: " + describeResult(failed.result), Fault::Open, failed.result);
}

}  // namespace

std::string_view resultName(int32_t code) {
    const auto* r = findResult(code);
    return r ? r->name : "unknown result";
}

std::string resultSuffix(int32_t code) {
    return "(result " + std::to_string(code) + ", " + std::string(resultName(code)) + ")";
}

// A listed code reads like "sending to the instrument failed (result N, VANTIX_ERR_WRITE)", an
// unlisted one "failure (result N, unknown result)".
std::string describeResult(int32_t code) {
    const auto* r = findResult(code);
    return (r ? std::string(r->text) : "failure") + " " + resultSuffix(code);
}

void setVerbose(bool on) {
    verbose = on;
}

bool verboseSteps() {
    return verbose;
}

void logStep(const std::string& text) {
    // A step may name what a file holds (its path, a mode name from a circuit folder): escaped.
    if (verbose) std::fprintf(stderr, "vantix: %s\n", terminalText(text).c_str());
}

SignalGuard::SignalGuard() {
    sigemptyset(&held_);
    sigaddset(&held_, SIGINT);
    sigaddset(&held_, SIGTERM);
    // While blocked, the two signals stay pending instead of ending the process, and sigtimedwait
    // can then collect them. The old mask is kept for the destructor.
    sigprocmask(SIG_BLOCK, &held_, &previous_);
}

SignalGuard::~SignalGuard() {
    // A signal that is still pending and was not collected is delivered now if the old mask lets
    // it through.
    sigprocmask(SIG_SETMASK, &previous_, nullptr);
}

bool SignalGuard::waitMs(int64_t ms) {
    // The deadline is fixed once on a clock that does not jump, so going round the loop after an
    // interruption does not lengthen the wait.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        const auto left = until - std::chrono::steady_clock::now();
        // Whole seconds and the remainder go in separate fields because the nanoseconds must stay
        // below one second: 1500 ms left gives 1 s and 500000000 ns.
        const timespec timeout{
            static_cast<time_t>(std::chrono::duration_cast<std::chrono::seconds>(left).count()),
            static_cast<long>(
                (std::chrono::duration_cast<std::chrono::nanoseconds>(left) % std::chrono::seconds(1))
                    .count())};
        // Must come before the wait, as time already past would make an invalid timeout. A wait of
        // zero or less still looks once for a signal.
        if (left <= std::chrono::nanoseconds(0)) return !pending();
        const int signal = sigtimedwait(&held_, nullptr, &timeout);
        if (signal > 0) {
            // True means that the time ran out, false that a signal came; which one is kept in
            // caught_.
            caught_ = signal;
            return false;
        }
        if (errno == EAGAIN) return true;  // EINTR: another signal; sleep on
    }
}

bool SignalGuard::pending() {
    const timespec none{0, 0};
    // A zero timeout makes this a poll. It takes the signal off the queue, so a second call
    // returns false unless another has arrived; caught_ still remembers the first.
    const int signal = sigtimedwait(&held_, nullptr, &none);
    if (signal > 0) caught_ = signal;
    return signal > 0;
}

void Device::open() {
    if (const auto failed = session.open(session::Checking::StopAtFailure, logOpen(session))) {
        throwOpenFailure(*failed);
    }
}

void Device::bringUp(const BringUpOptions& options) {
    const auto opened = logOpen(session);
    TerminalProgress progress(options.statusLine && !verbose);  // -v logs the download instead
    const auto failed = session.bringUp(
        options.mode, options.folder, session::Checking::StopAtFailure, [&](const session::Outcome& step) {
            opened(step);
            // DownLoad, one blocking call, follows a HardwareInfo read that succeeded.
            if (step.step == session::Step::HardwareInfo && step.result == VANTIX_OK) {
                progress.showNow("loading circuit \"" + terminalText(session.modeName) + "\"...");
            }
            if (step.step == session::Step::Download) {
                progress.clear();
                logStep("DownLoad: mode \"" + session.modeName + "\" from " + options.folder);
            }
            if (step.step == session::Step::Query && step.result == VANTIX_OK) {
                logStep("CheckProperty: " + std::to_string(session.counts[0]) + " analyzer(s), " +
                        std::to_string(session.counts[1]) + " generator(s)");
            }
        });
    if (!failed) {
        // Every circuit the command line loads has an analyzer and a generator, so a missing one
        // is a property read that failed (the library reports it as an absent module).
        if (session.answerIncomplete()) {
            throw CliError(
                kExitFailure,
                "the instrument's answer to the module query was incomplete (a property read failed)",
                Fault::Transfer);
        }
        return;
    }
    const int32_t result = failed->result;
    switch (failed->step) {
        case session::Step::Version:
        case session::Step::Open:
        case session::Step::HardwareInfo:
            throwOpenFailure(*failed);
        case session::Step::Download:
            if (result == VANTIX_ERR_UNKNOWN_MODE) {
                throw CliError(kExitFailure,
                               "DownLoad: no circuit for mode \"" + session.modeName + "\" on DeviceType " +
                                   std::to_string(session.deviceType) + " " + resultSuffix(result),
                               Fault::Circuit, result);
            }
            if (result == VANTIX_ERR_FILE_MISSING) {
                throw CliError(kExitFailure, "DownLoad: " + describeResult(result) + " in " + options.folder,
                               Fault::Circuit, result);
            }
            requireOk(result, "DownLoad", Fault::Circuit);
            break;
        case session::Step::Query:
            requireOk(result, "CheckProperty", Fault::Circuit);
            break;
        case session::Step::StartCircuit:
        case session::Step::SetUp:
            requireOk(result, commandText(failed->module, failed->code));
    }
}

void Device::close() {
    // A session that is not open is left alone and nothing is logged.
    if (!session.isOpen()) return;
    session.close();
    logStep("USB_Close");
}

// For a caller that already holds the result of a command; the wording matches that of send.
void requireSent(int32_t result, int32_t module, int32_t code) {
    requireOk(result, commandText(module, code));
}

void Device::send(int32_t module, int32_t code) {
    requireOk(session.send(module, code), commandText(module, code));
}

void Device::sendValue(int32_t module, int32_t code, uint32_t value) {
    requireOk(session.sendValue(module, code, value), commandText(module, code));
}

uint32_t Device::status(int32_t module) {
    uint32_t word = 0;
    // word is returned only when the read succeeded, so its initial 0 is not mistaken for a
    // status.
    requireOk(session.readStatus(module, word), "status read of module " + std::to_string(module));
    return word;
}

void Device::requireSlot(bool present, const std::string& kind, int number, int32_t count) {
    if (present) return;
    // Asked first, because a module may seem absent only for want of a good property read. That is
    // a failure of the instrument, while a number beyond a complete answer is a usage error.
    if (session.answerIncomplete()) {
        throw CliError(kExitFailure,
                       "the instrument's answer to the module query was incomplete (a property read failed); "
                       "no " +
                           kind + " " + std::to_string(number) + " to use");
    }
    throw CliError(kExitUsage, "the circuit \"" + session.modeName + "\" has " + std::to_string(count) + " " +
                                   kind + "(s), not " + std::to_string(number));
}

std::string instrumentName(const InstrumentInfo& instrument) {
    const std::string position = instrument.position();
    const std::string serial = instrument.serial.empty() ? "no serial" : "serial " + instrument.serial;
    return (position.empty() ? "position unknown" : position) + " (" + serial + ")";
}

std::string modelName(int32_t type) {
    switch (type) {
        case 6:
            return "KV-320";
        case 7:
            return "KV-330";
        case 8:
            return "KV-340";
        case 9:
            return "KV-310";
        default:
            // Type 3 gives "earlier model 3"; 0 and 10 give "unknown model".
            return type >= 1 && type <= 5 ? "earlier model " + std::to_string(type) : "unknown model";
    }
}

std::string_view modeByName(std::string_view text) {
    for (const auto& mode : modes::kModes) {
        // An alias leads to the mode's own name, so callers deal with one spelling. Empty aliases
        // are passed over, or empty text would match the first mode that has none. An empty return
        // means no match.
        if (text == mode.name || (!mode.alias.empty() && text == mode.alias)) return mode.name;
    }
    return "";
}

std::string modeList() {
    std::string text;
    for (const auto& mode : modes::kModes) {
        text += "  " + std::string(mode.name);
        if (!mode.alias.empty()) text += "  (or \"" + std::string(mode.alias) + "\")";
        text += "\n";
    }
    return text;
}

}  // namespace vantix::cli
