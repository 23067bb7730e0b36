// The instrument as the command line drives it: bring-up as the application does it, commands,
// status reads, and sleeps that Ctrl-C (SIGINT) or SIGTERM cut short.
#pragma once

#include <csignal>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "VantixLibIF.h"

namespace vantix::cli {

// Exit statuses.
inline constexpr int kExitFailure = 1;        // the instrument or a file failed
inline constexpr int kExitUsage = 2;          // bad options or bad input
inline constexpr int kExitInterrupted = 130;  // a capture ended by SIGINT or SIGTERM

// A failure that ends the command with a one-line reason.
struct CliError : std::runtime_error {
    CliError(int exitCode, const std::string& reason) : std::runtime_error(reason), exitCode(exitCode) {}
    int exitCode;
};

// "VANTIX_ERR_NO_DEVICE" for 33; "unknown result" for codes without a name.
std::string_view resultName(int32_t code);
// "(result 33, VANTIX_ERR_NO_DEVICE)"
std::string resultSuffix(int32_t code);
// "no instrument found (result 33, VANTIX_ERR_NO_DEVICE)"
std::string describeResult(int32_t code);

// Print a step to standard error when --verbose is given.
void setVerbose(bool on);
void logStep(const std::string& text);

// The folder of the running program, ending with '/'.
std::string programFolder();
// Point the library at the virtual instrument beside the program, as model type.
void selectVirtualInstrument(const std::string& folder, int type);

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
};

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

    // Commands and status reads end the command with the library's result when they fail.
    void send(int32_t module, int32_t code);
    void sendValue(int32_t module, int32_t code, uint32_t value);
    // The module's StatusWord (command 48).
    uint32_t status(int32_t module);

    int32_t deviceType = 0;
    uint32_t hardwareInfo = 0;
    std::string modeName;
    ModuleProperties properties{};
    ModuleTable table{};
    ModuleCounts counts{};

private:
    bool open_ = false;
};

// The circuit mode the application picks for a model; empty for models it has none for.
std::string_view defaultMode(int32_t deviceType);
// The mode a --mode text names (a full name, or an ASCII alias); empty when none.
std::string_view modeByName(std::string_view text);
// Every mode name, one per line, with its alias where it has one.
std::string modeList();

// The program's one 64 MiB sample store: captures in slots 0..3, patterns in slots 4..7.
CaptureBuffer& captureBuffer();

}  // namespace vantix::cli
