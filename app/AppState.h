// What start-up learns about the instrument and what the run controls track per slot.
#pragma once

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>

#include "VantixLibIF.h"

namespace vantix::app {

inline constexpr int kSlots = VANTIX_SLOTS;
inline constexpr int kFirstGeneratorSlot = VANTIX_ANALYZER_SLOTS;
inline constexpr int32_t kExpectedLibVersion = VANTIX_LIB_VERSION;
// Poll period of timCheckEnd while any slot is busy.
inline constexpr int kPollIntervalMs = 200;

// ModuleTable entries of one slot.
constexpr int moduleIndex(int slot) {
    return slot;
}
constexpr int channelIndex(int slot) {
    return 8 + slot;
}
constexpr int dataCountIndex(int slot) {
    return 16 + slot;
}

struct AppState {
    QString ProgramFolder;
    int32_t DeviceType = 0;
    QByteArray ModeName;  // UTF-8, compared byte for byte by the library
    uint32_t HardwareInfo = 0;
    ModuleProperties Properties{};
    ModuleTable Table{};
    ModuleCounts Counts{};
    int32_t OpenResult = 0;
    int32_t DownloadResult = 0;
    int32_t CheckResult = 0;
    std::array<bool, kSlots> SlotRunning{};
    std::array<bool, kSlots> SlotStopping{};
    // Interval code of each analyzer slot's last Run, and of the capture its buffer holds.
    std::array<int32_t, kSlots> RunInterval{};
    std::array<int32_t, kSlots> CaptureInterval{};
    std::array<bool, kSlots> CaptureRead{};  // the slot's buffer holds a read-out capture

    int32_t moduleOf(int slot) const { return Table[moduleIndex(slot)]; }
    int32_t channelsOf(int slot) const { return Table[channelIndex(slot)]; }
    int32_t dataCountOf(int slot) const { return Table[dataCountIndex(slot)]; }
    bool busy(int slot) const { return SlotRunning[slot] || SlotStopping[slot]; }
    bool hasCapture(int slot) const { return slot >= 0 && slot < kFirstGeneratorSlot && CaptureRead[slot]; }
};

// The program's one 64 MiB sample store: captures in slots 0..3, patterns in slots 4..7.
CaptureBuffer& captureBuffer();

}  // namespace vantix::app
