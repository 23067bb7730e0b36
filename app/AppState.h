// SPDX-License-Identifier: MIT
// What the run controls track per slot, over the session's instrument facts.
#pragma once

#include <QString>
#include <array>
#include <cstdint>

#include "common/VantixLibIF.h"
#include "session/Session.h"

namespace vantix::app {

inline constexpr int kSlots = session::kSlots;
inline constexpr int kFirstGeneratorSlot = session::kFirstGeneratorSlot;
// Poll period of timCheckEnd while any slot is busy.
inline constexpr int kPollIntervalMs = 200;

struct AppState {
    explicit AppState(session::Session& instrument) : Instrument(instrument) {}

    session::Session& Instrument;
    QString ProgramFolder;
    std::array<bool, kSlots> SlotRunning{};
    std::array<bool, kSlots> SlotStopping{};
    // Interval code of each analyzer slot's last Run, and of the capture its buffer holds.
    std::array<int32_t, kSlots> RunInterval{};
    std::array<int32_t, kSlots> CaptureInterval{};
    std::array<bool, kSlots> CaptureRead{};  // the slot's buffer holds a read-out capture

    int32_t moduleOf(int slot) const { return Instrument.moduleOf(slot); }
    int32_t channelsOf(int slot) const { return Instrument.channelsOf(slot); }
    int32_t dataCountOf(int slot) const { return Instrument.dataCountOf(slot); }
    bool busy(int slot) const { return SlotRunning[slot] || SlotStopping[slot]; }
    bool hasCapture(int slot) const { return slot >= 0 && slot < kFirstGeneratorSlot && CaptureRead[slot]; }
};

using session::captureBuffer;

}  // namespace vantix::app
