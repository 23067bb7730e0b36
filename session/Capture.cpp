// SPDX-License-Identifier: MIT
// The analyzer's capture: interval, start, prefill, stop, end detection and readout.
#include <algorithm>
#include <cstring>

#include "common/protocol/Commands.h"
#include "common/protocol/Models.h"
#include "common/protocol/Status.h"
#include "session/Session.h"

namespace vantix::session {
namespace {

// The readout converts into this store first, so a failed readout leaves the last good capture.
CaptureBuffer& stagingBuffer() {
    // One function-local store serves all sessions. It is zero-filled and, once filled, keeps the
    // last readout until the next one overwrites it.
    static CaptureBuffer buffer;
    return buffer;
}

}  // namespace

int32_t Session::setSampleInterval(int slot, int32_t code) {
    return sendSetting(slot, &Held::interval, cmd::kSetSampleInterval, static_cast<uint32_t>(code));
}

bool Session::holdsSampleInterval(int slot, int32_t code) const {
    return holds(slot, &Held::interval, static_cast<uint32_t>(code));
}

int32_t Session::confirmSampleInterval(int slot, int32_t code) {
    // A match returns VANTIX_OK without sending anything. The held value is empty after a failed
    // send, so the next confirm sends again.
    return holdsSampleInterval(slot, code) ? VANTIX_OK : setSampleInterval(slot, code);
}

int32_t Session::startCapture(int slot) {
    return send(moduleOf(slot), cmd::kStartCapture);
}

bool Session::needsPrefill(int slot) const {
    return versionOf(moduleOf(slot)) == models::kPrefillVersion;
}

int64_t Session::prefillWaitMs(int slot, int64_t periodNs) const {
    // Nanoseconds per sample times the slot's data count, divided down to whole milliseconds. 500
    // ns over 262014 samples gives 131; 5 ns over 1024 samples is 5120 ns, which divides to 0 and
    // is raised to 1.
    return std::max<int64_t>(1, periodNs * dataCountOf(slot) / 1'000'000);
}

int32_t Session::endPrefill(int slot) {
    return send(moduleOf(slot), cmd::kPrefillDone);
}

int32_t Session::stopCapture(int slot) {
    return send(moduleOf(slot), cmd::kStopCapture);
}

bool Session::captureRunning(uint32_t statusWord) {
    return (statusWord & status::kCapturing) != 0;
}

bool Session::captureStopping(uint32_t statusWord) {
    return (statusWord & status::kAnalyzerStopping) != 0;
}

int32_t Session::readCapture(int slot, uint32_t statusWord) {
    CaptureBuffer& staging = stagingBuffer();
    const int32_t result = api_.ReadLogiData(slot, deviceType, hardwareInfo, statusWord, modeName.c_str(),
                                             &properties, table, &staging[0][0][0]);
    // Only analyzer slots are copied, and only the slot just read, so other captures and the
    // generator patterns in the same buffer stay as they were. The library's result is returned
    // even when nothing was copied.
    if (result == VANTIX_OK && slot >= 0 && slot < kFirstGeneratorSlot) {
        std::memcpy(captureBuffer()[slot], staging[slot], sizeof staging[slot]);
    }
    return result;
}

}  // namespace vantix::session
