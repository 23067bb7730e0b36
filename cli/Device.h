// SPDX-License-Identifier: MIT
// The instrument as the command line drives it through the session, result codes in words, and
// sleeps that Ctrl-C (SIGINT) or SIGTERM cut short.
#pragma once

#include <csignal>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/VantixLibIF.h"
#include "lib/Instruments.h"
#include "session/Session.h"

namespace vantix::cli {

// Exit statuses, the same in every command (docs/cli.md, vantix(1)).
inline constexpr int kExitFailure = 1;        // the instrument, the library or a transfer failed
inline constexpr int kExitUsage = 2;          // bad options, or an input file that cannot be read or used
inline constexpr int kExitOutput = 3;         // the output could not be written
inline constexpr int kExitInterrupted = 130;  // ended by SIGINT or SIGTERM

// What failed, for front ends that tell failures apart by more than the exit status (Python's
// exception classes).
enum class Fault { Other, Open, Circuit, Transfer };

// A failure that ends the command with a one-line reason; result is the library's, where one failed.
struct CliError : std::runtime_error {
    CliError(int exitCode, const std::string& reason, Fault fault = Fault::Other, int32_t result = VANTIX_OK)
        : std::runtime_error(reason), exitCode(exitCode), fault(fault), result(result) {}
    int exitCode;
    Fault fault;
    int32_t result;
};

// "VANTIX_ERR_NO_DEVICE" for 33; "unknown result" for codes without a name.
std::string_view resultName(int32_t code);
// "(result 33, VANTIX_ERR_NO_DEVICE)"
std::string resultSuffix(int32_t code);
// "no instrument found (result 33, VANTIX_ERR_NO_DEVICE)"
std::string describeResult(int32_t code);

// End the command when a command to a module failed.
void requireSent(int32_t result, int32_t module, int32_t code);

// Print a step to standard error when --verbose is given.
void setVerbose(bool on);
// Whether -v logs each step (and so no status line shows them).
bool verboseSteps();
void logStep(const std::string& text);

// SIGINT and SIGTERM are held from construction on and only taken by waitMs or pending.
class SignalGuard {
public:
    SignalGuard();
    ~SignalGuard();
    SignalGuard(const SignalGuard&) = delete;
    SignalGuard& operator=(const SignalGuard&) = delete;
    // Sleep ms milliseconds; false as soon as a signal arrives (then caught() names it).
    bool waitMs(int64_t ms);
    // Take a signal that is already waiting; true if there was one.
    bool pending();
    int caught() const { return caught_; }

private:
    sigset_t held_{};
    sigset_t previous_{};
    int caught_ = 0;
};

struct BringUpOptions {
    std::string mode;  // empty: the mode for the model
    std::string folder;
    // A status line on a terminal while the circuit loads (the commands; not the Python package).
    bool statusLine = false;
};

// The session, with every failure ending the command with the library's result in words.
class Device {
public:
    Device() = default;
    ~Device() { close(); }
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // Library version, OpenUSB, mode, HardwareInfo, DownLoad, start, module query and set-up.
    void bringUp(const BringUpOptions& options);
    // Open the instrument and read HardwareInfo only (scan).
    void open();
    void close();

    void send(int32_t module, int32_t code);
    void sendValue(int32_t module, int32_t code, uint32_t value);
    // The module's StatusWord (command 48).
    uint32_t status(int32_t module);
    // End the command when the circuit has no such slot: a usage error, unless the module query's
    // answer was incomplete.
    void requireSlot(bool present, const std::string& kind, int number, int32_t count);

    session::Session session;
};

// One instrument as messages name it: "1.2 (serial VX-1)", "1.4 (no serial)".
std::string instrumentName(const InstrumentInfo& instrument);

// Product family of a DeviceType, as the circuit files name it ("KV-340").
std::string modelName(int32_t type);

// The mode a --mode text names (a full name, or an ASCII alias); empty when none.
std::string_view modeByName(std::string_view text);
// Every mode name, one per line, with its alias where it has one.
std::string modeList();

}  // namespace vantix::cli
