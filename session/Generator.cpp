// SPDX-License-Identifier: MIT
// The generator: settings, upload, the start sequence, stop and end detection.
#include "common/protocol/Commands.h"
#include "common/protocol/Models.h"
#include "common/protocol/Status.h"
#include "common/protocol/Upload.h"
#include "session/Session.h"

namespace vantix::session {
namespace {

// The module takes the uploaded words after 164 and sixteen 165.
constexpr int kAfterUploadCommands = 16;

// Sending and checking the repeat mode both use this mapping, so the held word is compared with
// exactly what was sent.
uint32_t repeatValue(bool continuous) {
    return continuous ? models::kRepeatContinuous : models::kRepeatOnce;
}

}  // namespace

int32_t Session::setOutputInterval(int slot, int32_t code) {
    return sendSetting(slot, &Held::interval, cmd::kSetOutputInterval, static_cast<uint32_t>(code));
}

int32_t Session::setRepeat(int slot, bool continuous) {
    return sendSetting(slot, &Held::repeat, cmd::kSetRepeatMode, repeatValue(continuous));
}

int32_t Session::setPatternLength(int slot, int words) {
    // The code depends on the slot's data count as well as the word count. holdsPatternLength must
    // derive it the same way, or a length already set would never match.
    return sendSetting(slot, &Held::length, cmd::kSetPatternLength,
                       models::patternLengthCode(dataCountOf(slot), words));
}

bool Session::holdsOutputInterval(int slot, int32_t code) const {
    return holds(slot, &Held::interval, static_cast<uint32_t>(code));
}

bool Session::holdsRepeat(int slot, bool continuous) const {
    return holds(slot, &Held::repeat, repeatValue(continuous));
}

bool Session::holdsPatternLength(int slot, int words) const {
    return holds(slot, &Held::length, models::patternLengthCode(dataCountOf(slot), words));
}

// Sends only the settings the slot is not known to hold, in the order interval, repeat, length.
// The first failure ends it and is returned with its module and command; nullopt means every
// setting that applies is in place.
std::optional<Outcome> Session::confirmGeneratorSettings(int slot, int32_t intervalCode, bool continuous,
                                                         int words) {
    const int32_t module = moduleOf(slot);
    auto failed = [&](int32_t result, int32_t code) -> std::optional<Outcome> {
        if (result == VANTIX_OK) return std::nullopt;
        return Outcome{Step::SetUp, result, module, code};
    };
    if (!holdsOutputInterval(slot, intervalCode)) {
        if (auto f = failed(setOutputInterval(slot, intervalCode), cmd::kSetOutputInterval)) return f;
    }
    if (!holdsRepeat(slot, continuous)) {
        if (auto f = failed(setRepeat(slot, continuous), cmd::kSetRepeatMode)) return f;
    }
    // The length is left out for generators that offer no choice of it, whatever words says.
    if (choosesLength(slot) && !holdsPatternLength(slot, words)) {
        if (auto f = failed(setPatternLength(slot, words), cmd::kSetPatternLength)) return f;
    }
    return std::nullopt;
}

bool Session::playsAddressRange(int slot) const {
    // The mask keeps the index within 0..kLastModule. A slot outside the table has module 0, so it
    // is judged by entry 0.
    const int32_t module = moduleOf(slot) & models::kLastModule;
    return models::playsAddressRange(properties.Version[module], properties.Revision[module]);
}

int Session::samplesPerAddress(int slot) const {
    return upload::samplesPerWord(dataCountOf(slot), hardwareInfo);
}

bool Session::choosesLength(int slot) const {
    return dataCountOf(slot) == models::kLengthChoosingDepth && !playsAddressRange(slot);
}

int32_t Session::upload(int slot) {
    // The library gets the start of the whole buffer plus the slot number, not a pointer to the
    // slot's own samples.
    return api_.SendGenData(slot, hardwareInfo, table, &captureBuffer()[0][0][0]);
}

// Sends the start sequence in a fixed order: the preparing command, sixteen after-upload commands,
// the address range where the module plays one, the preparing command again, then start. The words
// must already have been uploaded, since nothing here calls upload().
std::optional<Outcome> Session::startPattern(int slot, uint32_t startAddress, uint32_t endAddress,
                                             Checking checking) {
    const int32_t module = moduleOf(slot);
    std::optional<Outcome> first;
    // True when the sequence must end here.
    auto failed = [&](int32_t result, int32_t code) {
        // Only the first failure is kept. Unless checking is StopAtFailure, later commands still
        // go out and that first failure is returned at the end.
        if (result != VANTIX_OK && !first) first = Outcome{Step::SetUp, result, module, code};
        return result != VANTIX_OK && checking == Checking::StopAtFailure;
    };
    if (failed(send(module, cmd::kBeforeUploadOrStart), cmd::kBeforeUploadOrStart)) return first;
    // A failure at the third of these under StopAtFailure leaves the remaining thirteen, and the
    // start itself, unsent.
    for (int i = 0; i < kAfterUploadCommands; ++i) {
        if (failed(send(module, cmd::kAfterUpload), cmd::kAfterUpload)) return first;
    }
    // Other modules get no addresses, and the two address arguments are then ignored.
    if (playsAddressRange(slot)) {
        if (failed(sendValue(module, cmd::kSetStartAddress, startAddress), cmd::kSetStartAddress))
            return first;
        if (failed(sendValue(module, cmd::kSetEndAddress, endAddress), cmd::kSetEndAddress)) return first;
    }
    if (failed(send(module, cmd::kBeforeUploadOrStart), cmd::kBeforeUploadOrStart)) return first;
    // The return value is not needed because no step follows, but the call still records a failed
    // start in first.
    failed(send(module, cmd::kStartGeneration), cmd::kStartGeneration);
    return first;
}

int32_t Session::stopGeneration(int slot) {
    return send(moduleOf(slot), cmd::kStopGeneration);
}

bool Session::generating(uint32_t statusWord) {
    return (statusWord & status::kGenerating) != 0;
}

bool Session::generatorStopping(uint32_t statusWord) {
    return (statusWord & status::kGeneratorStopping) != 0;
}

}  // namespace vantix::session
