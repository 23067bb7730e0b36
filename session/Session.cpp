// SPDX-License-Identifier: MIT
// Bring-up, commands, status reads and the module facts of a session.
#include "session/Session.h"

#include <algorithm>

#include "common/protocol/Commands.h"
#include "common/protocol/Intervals.h"
#include "common/protocol/Models.h"
#include "common/protocol/Modes.h"

namespace vantix::session {
namespace {

bool tableSlot(int slot) {
    return slot >= 0 && slot < kSlots;
}

}  // namespace

// A single buffer is shared by all sessions. Captures are stored in it and generator uploads read
// from it, each in its own slot.
CaptureBuffer& captureBuffer() {
    static CaptureBuffer buffer;  // zero-filled; pages are touched only where used
    return buffer;
}

// A version or open failure ends the call whatever checking says; only the hardware information
// read may fail and be passed over. The callback still sees that failure.
std::optional<Outcome> Session::open(Checking checking, const std::function<void(const Outcome&)>& onStep) {
    auto report = [&](Outcome outcome) -> std::optional<Outcome> {
        if (onStep) onStep(outcome);
        if (outcome.result == VANTIX_OK) return std::nullopt;
        return outcome;
    };
    held_ = {};  // nothing is known of a device (or its new circuit) until it is sent its settings
    const int32_t version = api_.GetLibVersion();
    // A mismatch returns before any device is touched, so open_ and deviceType keep their earlier
    // values.
    if (version != VANTIX_LIB_VERSION) return report({Step::Version, version});
    if (onStep) onStep({Step::Version, VANTIX_OK});

    int32_t type = 0;
    const int32_t opened = api_.OpenUSB(&type);
    // Warnings 34 and 35 leave a device open; they still end the bring-up.
    open_ = opened == VANTIX_OK || opened == VANTIX_WARN_UNKNOWN_TYPE || opened == VANTIX_WARN_SEVERAL;
    // Stored before the report, because bringUp's callback picks the mode from deviceType while
    // the open is being reported.
    deviceType = type;
    if (auto failed = report({Step::Open, opened})) return failed;

    uint32_t reply[2] = {0, 0};
    const int32_t read = api_.ReceiveData(cmd::kConfigModule, cmd::kReadHardwareInfo, sizeof reply, reply, 1);
    // Two words are requested, but only the first is kept.
    hardwareInfo = reply[0];
    auto failed = report({Step::HardwareInfo, read, cmd::kConfigModule, cmd::kReadHardwareInfo});
    return checking == Checking::StopAtFailure ? failed : std::nullopt;
}

std::optional<Outcome> Session::bringUp(std::string_view mode, const std::string& folder, Checking checking,
                                        const std::function<void(const Outcome&)>& onStep) {
    auto report = [&](Outcome outcome) -> std::optional<Outcome> {
        if (onStep) onStep(outcome);
        if (outcome.result == VANTIX_OK) return std::nullopt;
        return outcome;
    };
    // The mode is chosen once the model is known, even when the open failed.
    auto chooseMode = [&](const Outcome& outcome) {
        // modeName is settled before the step is passed on, so the caller's callback already sees
        // the mode that will be downloaded. A mode given by the caller wins over the model's own.
        if (outcome.step == Step::Open) {
            // A model without a mode of its own leaves the name as it was.
            const std::string_view own = modes::startupMode(deviceType);
            if (!mode.empty()) {
                modeName = std::string(mode);
            } else if (!own.empty()) {
                modeName = std::string(own);
            }
        }
        if (onStep) onStep(outcome);
    };
    if (auto failed = open(checking, chooseMode)) return failed;

    // A failed download ends the bring-up under either kind of checking, as does a failed property
    // query below.
    if (auto failed = report(
            {Step::Download, api_.DownLoad(deviceType, hardwareInfo, modeName.c_str(), folder.c_str())})) {
        return failed;
    }
    // The wait goes through the table, so a fake can replace it and tests need not block.
    api_.Sleep(1);
    if (auto failed = report({Step::StartCircuit, send(cmd::kConfigModule, cmd::kStartCircuit),
                              cmd::kConfigModule, cmd::kStartCircuit});
        failed && checking == Checking::StopAtFailure) {
        return failed;
    }
    // This call fills properties, table and counts. The setup after it finds its slots and modules
    // there, so the two can't be swapped.
    if (auto failed = report({Step::Query, api_.CheckProperty(deviceType, &properties, table, counts)})) {
        return failed;
    }
    auto failed = setUpModules(checking);
    // The whole setup is reported as one step: its first failure, or VANTIX_OK. The report is made
    // even when the failure is not returned.
    if (onStep) onStep(failed.value_or(Outcome{Step::SetUp, VANTIX_OK}));
    return checking == Checking::StopAtFailure ? failed : std::nullopt;
}

std::optional<Outcome> Session::setUpModules(Checking checking) {
    std::optional<Outcome> first;
    // True when the sequence must end here.
    auto failed = [&](int32_t result, int32_t module, int32_t code) {
        if (result != VANTIX_OK && !first) first = Outcome{Step::SetUp, result, module, code};
        return result != VANTIX_OK && checking == Checking::StopAtFailure;
    };
    // The && means the extra command goes out only for this one device type, ahead of all per-slot
    // settings.
    if (deviceType == models::kModule8SetupType &&
        failed(sendValue(models::kModule8SetupModule, cmd::kModule8Setup, 0), models::kModule8SetupModule,
               cmd::kModule8Setup)) {
        return first;
    }
    for (int slot = 0; slot < analyzerCount(); ++slot) {
        const int32_t module = moduleOf(slot);
        if (failed(setSampleInterval(slot, intervals::kStartupSampleCode), module, cmd::kSetSampleInterval))
            return first;
        // The first setup command carries 1; each following code up to kAnalyzerSetupLast carries
        // 0.
        if (failed(sendValue(module, cmd::kAnalyzerSetup1, 1), module, cmd::kAnalyzerSetup1)) return first;
        for (int32_t code = cmd::kAnalyzerSetup1 + 1; code <= cmd::kAnalyzerSetupLast; ++code) {
            if (failed(sendValue(module, code, 0), module, code)) return first;
        }
    }
    // Generator slots are numbered from kFirstGeneratorSlot, not from 0. All three settings go
    // through sendSetting, so later confirmations know what each slot holds.
    for (int slot = kFirstGeneratorSlot; slot < kFirstGeneratorSlot + generatorCount(); ++slot) {
        const int32_t module = moduleOf(slot);
        if (failed(setOutputInterval(slot, intervals::kStartupOutputCode), module, cmd::kSetOutputInterval))
            return first;
        // Every depth is sent the 256-word code here, as the start-up always has.
        if (failed(sendSetting(slot, &Held::length, cmd::kSetPatternLength, models::kStartupLengthCode),
                   module, cmd::kSetPatternLength)) {
            return first;
        }
        if (failed(setRepeat(slot, false), module, cmd::kSetRepeatMode)) return first;
    }
    return first;
}

void Session::close() {
    // The library is told to close even if open_ is already false. The held settings stay, since
    // open() clears them.
    api_.USB_Close();
    open_ = false;
}

int32_t Session::send(int32_t module, int32_t code) {
    // A command without data still passes a valid pointer, with both the byte count and the last
    // argument 0.
    const uint32_t none[1] = {0};
    return api_.SendCommand(module, code, 0, none, 0);
}

int32_t Session::sendValue(int32_t module, int32_t code, uint32_t value) {
    // The value travels in the first of two words, eight bytes in all, with the second word zero.
    const uint32_t payload[2] = {value, 0};
    return api_.SendCommand(module, code, sizeof payload, payload, 1);
}

int32_t Session::readStatus(int32_t module, uint32_t& word) {
    uint32_t reply[2] = {0, 0};
    // The number of bytes asked for depends on the model and module. Either count has to fit the
    // eight bytes of reply.
    const int32_t bytes =
        models::oneWordReply(deviceType, module) ? cmd::kWideStatusReplyBytes : cmd::kStatusReplyBytes;
    const int32_t result = api_.ReceiveData(module, cmd::kReadStatus, bytes, reply, 1);
    // A failed read gives a zero word, which the status tests read as neither running nor
    // stopping. Callers must check the result to tell a failure from an idle module.
    word = result == VANTIX_OK ? reply[0] : 0;
    return result;
}

int32_t Session::moduleOf(int slot) const {
    // A slot outside the table gives 0 rather than an error, so callers that need a real module
    // should check hasAnalyzer or hasGenerator first.
    return tableSlot(slot) ? table[models::kTableModules + slot] : 0;
}
int32_t Session::channelsOf(int slot) const {
    return tableSlot(slot) ? table[models::kTableChannels + slot] : 0;
}
int32_t Session::dataCountOf(int slot) const {
    return tableSlot(slot) ? table[models::kTableDataCounts + slot] : 0;
}

// Counts beyond the table's four slots per kind would read past it.
int Session::analyzerCount() const {
    return std::clamp(counts[0], 0, kFirstGeneratorSlot);
}
int Session::generatorCount() const {
    return std::clamp(counts[1], 0, kSlots - kFirstGeneratorSlot);
}
bool Session::hasAnalyzer(int slot) const {
    return slot >= 0 && slot < analyzerCount();
}
bool Session::hasGenerator(int slot) const {
    return slot >= kFirstGeneratorSlot && slot < kFirstGeneratorSlot + generatorCount();
}
bool Session::answerIncomplete() const {
    // Either kind missing is enough; a device reporting analyzers but no generator counts as
    // incomplete.
    return analyzerCount() == 0 || generatorCount() == 0;
}

int32_t Session::versionOf(int32_t module) const {
    return properties.Version[module & models::kLastModule];
}

int32_t Session::sendSetting(int slot, std::optional<uint32_t> Held::*setting, int32_t code, uint32_t value) {
    const int32_t result = sendValue(moduleOf(slot), code, value);
    // A failed send forgets the old value instead of keeping it, because the device's state is
    // then unknown. holds() turns false and the next confirm sends the setting again.
    if (tableSlot(slot)) held_[slot].*setting = result == VANTIX_OK ? std::optional(value) : std::nullopt;
    return result;
}

bool Session::holds(int slot, std::optional<uint32_t> Held::*setting, uint32_t value) const {
    // An empty optional never equals a value, so a setting not yet sent is never taken as held,
    // not even for 0.
    return tableSlot(slot) && held_[slot].*setting == value;
}

}  // namespace vantix::session
