// Bring-up, commands and status reads through the library's exports; result codes in words.
#include "Device.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <thread>
#include <utility>

#include "protocol/Commands.h"
#include "protocol/Modes.h"

namespace vantix::cli {
namespace {

bool verbose = false;

struct ResultText {
    int32_t code;
    std::string_view name;
    std::string_view text;
};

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

const ResultText* findResult(int32_t code) {
    for (const auto& r : kResults) {
        if (r.code == code) return &r;
    }
    return nullptr;
}

// Circuit modes: the library's names (UTF-8) and ASCII aliases for the Japanese ones.
struct Mode {
    std::string_view name;
    std::string_view alias;
};
constexpr std::array<Mode, 14> kModes = {{
    {"200MHz 8ch 32Kbit", ""},
    {"200MHz 8ch 256Kbit", ""},
    {"100MHz 16ch 32Kbit", ""},
    {"100MHz 16ch 256Kbit", ""},
    {"外部ｸﾛｯｸ 16ch 32Kbit", "extclock 16ch 32Kbit"},
    {"外部ｸﾛｯｸ 16ch 256Kbit", "extclock 16ch 256Kbit"},
    {"100MHz 16ch 1Kbit", ""},
    {"100MHz 8ch 2Kbit", ""},
    {"66.6MHz 16ch 1Kbit", ""},
    {"66.6MHz 8ch 2Kbit", ""},
    {"50MHz 16ch 1Kbit", ""},
    {"50MHz 8ch 2Kbit", ""},
    {"信号発生 8ch 32Kbit", "generator 8ch 32Kbit"},
    {"折返しテスト", "loopback"},
}};

std::string withType(const char* current, int type) {
    std::string options = "type=" + std::to_string(type);
    std::string_view rest = current ? current : "";
    while (!rest.empty()) {
        const auto comma = rest.find(',');
        std::string_view entry = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
        while (!entry.empty() && entry.front() == ' ') entry.remove_prefix(1);
        if (entry.empty() || entry.starts_with("type=")) continue;
        options += ",";
        options += entry;
    }
    return options;
}

std::string commandText(int32_t module, int32_t code) {
    return "command " + std::to_string(code) + " to module " + std::to_string(module);
}

void requireOk(int32_t result, const std::string& what) {
    if (result != VANTIX_OK) throw CliError(kExitFailure, what + ": " + describeResult(result));
}

}  // namespace

std::string_view resultName(int32_t code) {
    const auto* r = findResult(code);
    return r ? r->name : "unknown result";
}

std::string resultSuffix(int32_t code) {
    return "(result " + std::to_string(code) + ", " + std::string(resultName(code)) + ")";
}

std::string describeResult(int32_t code) {
    const auto* r = findResult(code);
    return (r ? std::string(r->text) : "failure") + " " + resultSuffix(code);
}

void setVerbose(bool on) {
    verbose = on;
}

void logStep(const std::string& text) {
    if (verbose) std::fprintf(stderr, "vantix: %s\n", text.c_str());
}

std::string programFolder() {
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return "./";
    return exe.parent_path().string() + "/";
}

void selectVirtualInstrument(const std::string& folder, int type) {
    const std::string plugin = folder + "libvantix_virtual.so";
    if (!std::filesystem::exists(plugin)) {
        throw CliError(kExitFailure, "the virtual instrument " + plugin + " is not installed");
    }
    ::setenv("VANTIX_KIT", plugin.c_str(), 1);
    ::setenv("VANTIX_VIRTUAL", withType(std::getenv("VANTIX_VIRTUAL"), type).c_str(), 1);
}

SignalGuard::SignalGuard() {
    sigemptyset(&held_);
    sigaddset(&held_, SIGINT);
    sigaddset(&held_, SIGTERM);
    sigprocmask(SIG_BLOCK, &held_, &previous_);
}

SignalGuard::~SignalGuard() {
    sigprocmask(SIG_SETMASK, &previous_, nullptr);
}

bool SignalGuard::waitMs(int64_t ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        const auto left = until - std::chrono::steady_clock::now();
        const timespec timeout{
            static_cast<time_t>(std::chrono::duration_cast<std::chrono::seconds>(left).count()),
            static_cast<long>(
                (std::chrono::duration_cast<std::chrono::nanoseconds>(left) % std::chrono::seconds(1))
                    .count())};
        if (left <= std::chrono::nanoseconds(0)) return !pending();
        const int signal = sigtimedwait(&held_, nullptr, &timeout);
        if (signal > 0) {
            caught_ = signal;
            return false;
        }
        if (errno == EAGAIN) return true;  // EINTR: another signal; sleep on
    }
}

bool SignalGuard::pending() {
    const timespec none{0, 0};
    const int signal = sigtimedwait(&held_, nullptr, &none);
    if (signal > 0) caught_ = signal;
    return signal > 0;
}

void Device::open() {
    if (GetLibVersion() != VANTIX_LIB_VERSION) {
        throw CliError(kExitFailure, "the library libvantix.so is not version 4.50 (it reports " +
                                         std::to_string(GetLibVersion()) + ")");
    }
    int32_t type = 0;
    const int32_t result = OpenUSB(&type);
    logStep("OpenUSB: " + describeResult(result) + ", DeviceType " + std::to_string(type));
    // Warnings 34 and 35 leave a device open; they still end the command.
    open_ = result == VANTIX_OK || result == VANTIX_WARN_UNKNOWN_TYPE || result == VANTIX_WARN_SEVERAL;
    deviceType = type;
    if (result == VANTIX_ERR_DEVICE_OPEN) {
        throw CliError(kExitFailure,
                       "OpenUSB: " + describeResult(result) +
                           "; if it is a permission problem, install the udev rule: sudo cp "
                           "scripts/60-vantix.rules /etc/udev/rules.d/ && sudo udevadm control --reload, "
                           "then plug the instrument in again");
    }
    requireOk(result, "OpenUSB");
    uint32_t reply[2] = {0, 0};
    requireOk(ReceiveData(cmd::kConfigModule, cmd::kReadHardwareInfo, sizeof reply, reply, 1),
              "HardwareInfo read (command 225)");
    hardwareInfo = reply[0];
}

void Device::bringUp(const BringUpOptions& options) {
    open();
    modeName = options.mode.empty() ? std::string(defaultMode(deviceType)) : options.mode;
    logStep("DownLoad: mode \"" + modeName + "\" from " + options.folder);
    const int32_t download = DownLoad(deviceType, hardwareInfo, modeName.c_str(), options.folder.c_str());
    if (download == VANTIX_ERR_UNKNOWN_MODE) {
        throw CliError(kExitFailure, "DownLoad: no circuit for mode \"" + modeName + "\" on DeviceType " +
                                         std::to_string(deviceType) + " " + resultSuffix(download));
    }
    if (download == VANTIX_ERR_FILE_MISSING) {
        throw CliError(kExitFailure, "DownLoad: " + describeResult(download) + " in " + options.folder);
    }
    requireOk(download, "DownLoad");
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    send(cmd::kConfigModule, cmd::kStartCircuit);
    requireOk(CheckProperty(deviceType, &properties, table, counts), "CheckProperty");
    logStep("CheckProperty: " + std::to_string(counts[0]) + " analyzer(s), " + std::to_string(counts[1]) +
            " generator(s)");
    if (deviceType == 8) sendValue(8, cmd::kModule8Setup, 0);
    for (int slot = 0; slot < std::min(counts[0], VANTIX_ANALYZER_SLOTS); ++slot) {
        const int32_t module = table[slot];
        sendValue(module, cmd::kSetSampleInterval, 128);  // "5ns", as the application starts
        sendValue(module, cmd::kAnalyzerSetup1, 1);
        for (int32_t code = cmd::kAnalyzerSetup1 + 1; code <= cmd::kAnalyzerSetupLast; ++code) {
            sendValue(module, code, 0);
        }
    }
    for (int slot = VANTIX_ANALYZER_SLOTS; slot < VANTIX_ANALYZER_SLOTS + std::min(counts[1], 4); ++slot) {
        const int32_t module = table[slot];
        sendValue(module, cmd::kSetOutputInterval, 113);  // "100ns"
        sendValue(module, cmd::kSetPatternLength, 8);     // 256 words
        sendValue(module, cmd::kSetRepeatMode, 1);        // once
    }
}

void Device::close() {
    if (!open_) return;
    USB_Close();
    open_ = false;
    logStep("USB_Close");
}

void Device::send(int32_t module, int32_t code) {
    const uint32_t none[1] = {0};
    requireOk(SendCommand(module, code, 0, none, 0), commandText(module, code));
}

void Device::sendValue(int32_t module, int32_t code, uint32_t value) {
    const uint32_t payload[2] = {value, 0};
    requireOk(SendCommand(module, code, sizeof payload, payload, 1), commandText(module, code));
}

uint32_t Device::status(int32_t module) {
    // Modules 8..15 of the newer models answer the status read with one word.
    const bool oneWord = deviceType >= 6 && deviceType <= 9 && module >= 8;
    uint32_t reply[2] = {0, 0};
    requireOk(ReceiveData(module, cmd::kReadStatus,
                          oneWord ? cmd::kWideStatusReplyBytes : cmd::kStatusReplyBytes, reply, 1),
              "status read of module " + std::to_string(module));
    return reply[0];
}

std::string_view defaultMode(int32_t deviceType) {
    return modes::startupMode(deviceType);
}

std::string_view modeByName(std::string_view text) {
    for (const auto& mode : kModes) {
        if (text == mode.name || (!mode.alias.empty() && text == mode.alias)) return mode.name;
    }
    return "";
}

std::string modeList() {
    std::string text;
    for (const auto& mode : kModes) {
        text += "  " + std::string(mode.name);
        if (!mode.alias.empty()) text += "  (or \"" + std::string(mode.alias) + "\")";
        text += "\n";
    }
    return text;
}

CaptureBuffer& captureBuffer() {
    static CaptureBuffer buffer;  // zero-filled; pages are touched only where used
    return buffer;
}

}  // namespace vantix::cli
