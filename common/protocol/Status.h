// SPDX-License-Identifier: MIT
// Status words: module status (command 48) and configuration status (command 245).
#pragma once

#include <cstdint>

namespace vantix::status {

inline constexpr uint32_t kCapturing = 0x01;
inline constexpr uint32_t kAnalyzerStopping = 0x02;
inline constexpr uint32_t kGenerating = 0x04;
inline constexpr uint32_t kGeneratorStopping = 0x08;

// Alignment bits of the word that ends a capture.
inline constexpr uint32_t kFineAlignBit = 0x04;
inline constexpr uint32_t kFineAlignMask = 0x18;
inline constexpr uint32_t kFineAlignValue = 0x10;
inline constexpr uint32_t kCoarseAlignBit = 0x40;

// Configuration status, byte 0 of the reply to command 245.
inline constexpr uint32_t kConfNStatus = 0x04;
inline constexpr uint32_t kConfDone = 0x02;

// HardwareInfo bits 16..23 equal to this select the wide transfer forms.
inline constexpr uint32_t kWideBoard = 2;
constexpr uint32_t boardByte(uint32_t hardwareInfo) {
    return (hardwareInfo >> 16) & 0xFF;
}

}  // namespace vantix::status
