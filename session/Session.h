// SPDX-License-Identifier: MIT
// One instrument session over the library's exports, shared by the application and the command
// line: bring-up, commands and status reads, the analyzer's capture and the generator's pattern.
// It neither prints nor logs: every step reports its result and the front end words it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/VantixLibIF.h"
#include "session/Api.h"

namespace vantix::session {

inline constexpr int kSlots = VANTIX_SLOTS;
inline constexpr int kFirstGeneratorSlot = VANTIX_ANALYZER_SLOTS;

// The program's one 64 MiB sample store: captures in slots 0..3, patterns in slots 4..7.
CaptureBuffer& captureBuffer();

// How a sequence of commands treats a failed transfer.
enum class Checking {
    StopAtFailure,  // end the sequence at the first failure
    CarryOn,        // send every command regardless (the application's way at start-up)
};

// The bring-up's steps, in order.
enum class Step { Version, Open, HardwareInfo, Download, StartCircuit, Query, SetUp };

// What a step or a command sequence ended with; module and code name the failing command.
struct Outcome {
    Step step = Step::SetUp;
    int32_t result = VANTIX_OK;  // for Version: the version the library reports
    int32_t module = -1;
    int32_t code = -1;
};

class Session {
public:
    explicit Session(const Api& api = libraryApi()) : api_(api) {}
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    const Api& api() const { return api_; }

    // Version, OpenUSB, the mode (empty: the model's own), 225, DownLoad from folder, 1 ms, 224,
    // CheckProperty and the module set-up. onStep hears every step as it ends; the failing step's
    // outcome is returned, nullopt when all went well. DownLoad and CheckProperty failures always end
    // the bring-up; failed commands and reads only with StopAtFailure.
    std::optional<Outcome> bringUp(std::string_view mode, const std::string& folder, Checking checking,
                                   const std::function<void(const Outcome&)>& onStep = {});
    // Version, OpenUSB and 225 only.
    std::optional<Outcome> open(Checking checking, const std::function<void(const Outcome&)>& onStep = {});
    // A device is open (OpenUSB succeeded or warned 34/35).
    bool isOpen() const { return open_; }
    // USB_Close, whether or not a device is open.
    void close();

    // Commands with no payload, or with the 8-byte payload (value, 0); the library's result.
    int32_t send(int32_t module, int32_t code);
    int32_t sendValue(int32_t module, int32_t code, uint32_t value);
    // The module's StatusWord (command 48); the read's result. word is 0 when the read failed.
    int32_t readStatus(int32_t module, uint32_t& word);

    // What the module query found, by slot (analyzers 0..3, generators 4..7).
    int32_t moduleOf(int slot) const;
    int32_t channelsOf(int slot) const;
    int32_t dataCountOf(int slot) const;
    int analyzerCount() const;
    int generatorCount() const;
    bool hasAnalyzer(int slot) const;
    bool hasGenerator(int slot) const;
    // Every shipped circuit holds an analyzer and a generator: a query that found fewer had
    // property reads fail, which the library reports as absent modules.
    bool answerIncomplete() const;

    // Analyzer: the sampling interval (33), start (16), the prefill of a Version 4 module (wait, 40),
    // stop (17), the end in the StatusWord, and the readout.
    int32_t setSampleInterval(int slot, int32_t code);
    // Whether the module holds this interval: false before any 33 and after a failed one, when it
    // may sample at either. The interval labels the capture, so a run must not start on a guess.
    bool holdsSampleInterval(int slot, int32_t code) const;
    // Send 33 only when the module does not hold the interval; the result (VANTIX_OK if held).
    int32_t confirmSampleInterval(int slot, int32_t code);
    int32_t startCapture(int slot);
    bool needsPrefill(int slot) const;
    // How long a Version 4 module takes to fill its memory once at periodNs: at least 1 ms.
    int64_t prefillWaitMs(int slot, int64_t periodNs) const;
    int32_t endPrefill(int slot);
    int32_t stopCapture(int slot);
    static bool captureRunning(uint32_t statusWord);
    static bool captureStopping(uint32_t statusWord);
    // Read the slot's capture into captureBuffer(). On failure the slot keeps its last good capture.
    int32_t readCapture(int slot, uint32_t statusWord);

    // Generator: output interval (161), once or continuous (163), pattern length (160), upload,
    // the start sequence, stop (145) and the end in the StatusWord.
    int32_t setOutputInterval(int slot, int32_t code);
    int32_t setRepeat(int slot, bool continuous);
    int32_t setPatternLength(int slot, int words);
    // Whether the module holds these settings (see holdsSampleInterval).
    bool holdsOutputInterval(int slot, int32_t code) const;
    bool holdsRepeat(int slot, bool continuous) const;
    bool holdsPatternLength(int slot, int words) const;
    // Send 161, 163 and, where the module chooses a length, 160, each only when the module does not
    // hold it: what the pattern plays rests on them. The first failure; nullopt when all are held.
    std::optional<Outcome> confirmGeneratorSettings(int slot, int32_t intervalCode, bool continuous,
                                                    int words);
    bool playsAddressRange(int slot) const;
    // The samples one address of the slot's generator holds, as SendGenData packs them.
    int samplesPerAddress(int slot) const;
    // Only 256-word generators that play 2^n words choose their length.
    bool choosesLength(int slot) const;
    // SendGenData of the slot's pattern in captureBuffer().
    int32_t upload(int slot);
    // 164, sixteen 165, the addresses on an address-range generator, 164 and 144.
    std::optional<Outcome> startPattern(int slot, uint32_t startAddress, uint32_t endAddress,
                                        Checking checking);
    int32_t stopGeneration(int slot);
    static bool generating(uint32_t statusWord);
    static bool generatorStopping(uint32_t statusWord);

    int32_t deviceType = 0;
    uint32_t hardwareInfo = 0;
    std::string modeName;  // UTF-8, compared byte for byte by the library
    ModuleProperties properties{};
    ModuleTable table{};
    ModuleCounts counts{};

private:
    // The value a module last took of each setting; nullopt while unknown.
    struct Held {
        std::optional<uint32_t> interval;  // 33 on an analyzer, 161 on a generator
        std::optional<uint32_t> repeat;    // 163
        std::optional<uint32_t> length;    // 160
    };

    std::optional<Outcome> setUpModules(Checking checking);
    int32_t versionOf(int32_t module) const;
    // Send a setting and note what the module holds: the value, or unknown when the command failed.
    int32_t sendSetting(int slot, std::optional<uint32_t> Held::*setting, int32_t code, uint32_t value);
    bool holds(int slot, std::optional<uint32_t> Held::*setting, uint32_t value) const;

    Api api_;
    bool open_ = false;
    std::array<Held, kSlots> held_{};
};

}  // namespace vantix::session
