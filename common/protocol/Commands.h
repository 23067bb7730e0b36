// SPDX-License-Identifier: MIT
// Command words and the command codes of every module.
#pragma once

#include <cstdint>

namespace vantix::cmd {

// Module number in bits 15..12, command code in bits 11..0, in 16-bit arithmetic.
constexpr uint16_t commandWord(int32_t module, int32_t code) {
    return static_cast<uint16_t>(static_cast<uint32_t>(module) * 4096u + static_cast<uint32_t>(code));
}
constexpr int32_t moduleOf(uint16_t word) {
    return word >> 12;
}
constexpr int32_t codeOf(uint16_t word) {
    return word & 0x0FFF;
}

inline constexpr int32_t kCommandWordBytes = 2;
inline constexpr int32_t kMaxPayloadBytes = 32;
// Payloads of this size and above travel on the bulk pipe.
inline constexpr int32_t kBulkPayloadBytes = 32;

// Analyzer modules.
inline constexpr int32_t kStartCapture = 16;
inline constexpr int32_t kStopCapture = 17;
inline constexpr int32_t kSetSampleInterval = 33;
inline constexpr int32_t kAnalyzerSetup1 = 34;  // 34..39 carry set-up values
inline constexpr int32_t kAnalyzerSetupLast = 39;
inline constexpr int32_t kPrefillDone = 40;
inline constexpr int32_t kReadoutPrepare = 41;
inline constexpr int32_t kReadCapture64 = 49;
inline constexpr int32_t kReadCapture2048 = 51;
inline constexpr int32_t kModule8Setup = 65;

// Every module number.
inline constexpr int32_t kReadStatus = 48;
inline constexpr int32_t kReadWideProperty = 50;

// Generator modules.
inline constexpr int32_t kStartGeneration = 144;
inline constexpr int32_t kStopGeneration = 145;
inline constexpr int32_t kSetPatternLength = 160;
inline constexpr int32_t kSetOutputInterval = 161;
inline constexpr int32_t kWritePatternWord = 162;
inline constexpr int32_t kSetRepeatMode = 163;
inline constexpr int32_t kBeforeUploadOrStart = 164;
inline constexpr int32_t kAfterUpload = 165;
inline constexpr int32_t kWritePatternBlock = 166;
inline constexpr int32_t kSetStartAddress = 167;
inline constexpr int32_t kSetEndAddress = 168;

// Module 0: board and FPGA configuration port.
inline constexpr int32_t kConfigModule = 0;
inline constexpr int32_t kStartCircuit = 224;
inline constexpr int32_t kReadHardwareInfo = 225;
inline constexpr int32_t kConfigBegin = 241;
inline constexpr int32_t kConfigData8 = 242;
inline constexpr int32_t kConfigData5 = 243;
inline constexpr int32_t kConfigData1 = 244;
inline constexpr int32_t kConfigStatus = 245;
inline constexpr int32_t kConfigData32 = 246;

// Reply sizes.
inline constexpr int32_t kStatusReplyBytes = 8;
inline constexpr int32_t kWideStatusReplyBytes = 4;  // modules 8..15 on DeviceType 6..9
inline constexpr int32_t kWidePropertyReplyBytes = 4;
inline constexpr int32_t kCapture64ReplyBytes = 64;
inline constexpr int32_t kCapture2048ReplyBytes = 2048;

}  // namespace vantix::cmd
