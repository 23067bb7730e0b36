// SPDX-License-Identifier: MIT
// The virtual FPGA's configuration bitstream: encoder and the serial configuration port.
//
// Stream = header (magic, modules, body length, header CRC) then the body cut into frames of
// kFramePayloadBytes, each followed by its own CRC, so corruption shows within its frame.
// The layout is documented in docs/circuits.md.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "virtual/Circuit.h"

namespace vantix::virt {

inline constexpr std::array<uint8_t, 4> kBitstreamMagic = {'V', 'X', 'B', 'S'};
inline constexpr uint8_t kBitstreamFormat = 1;
inline constexpr std::size_t kFixedHeaderBytes = 14;  // magic .. body length, before the name
inline constexpr std::size_t kModuleRecordBytes = 6;
inline constexpr std::size_t kCrcBytes = 4;
inline constexpr std::size_t kFramePayloadBytes = 256;
inline constexpr std::size_t kMaxNameBytes = 64;
inline constexpr std::size_t kMaxModules = 16;
inline constexpr std::size_t kMinFrameBytes = 16;
inline constexpr std::size_t kMaxFrameBytes = 4096;

// Module record flag bits.
inline constexpr uint8_t kFlagTrim = 0x01;
inline constexpr uint8_t kFlagDeepMemory = 0x02;

// CRC-32 (IEEE, reflected) continued from a running value; start with 0xFFFFFFFF, invert at the end.
uint32_t crc32Update(uint32_t crc, std::span<const uint8_t> bytes);

// The FPGA's serial configuration port: configuration bytes arrive in file order.
class BitstreamReceiver {
public:
    BitstreamReceiver() { reset(); }

    // Begin configuration (command 241): nSTATUS high, CONF_DONE low.
    void reset();
    // Take the next configuration bytes, in order.
    void feed(std::span<const uint8_t> bytes);
    // Drops (false) as soon as corruption is detected.
    bool nStatus() const { return state_ != State::Failed; }
    // True once a complete, valid bitstream has arrived.
    bool confDone() const { return state_ == State::Done; }
    // The circuit's modules once confDone, else nullptr.
    const Circuit* circuit() const { return confDone() ? &circuit_ : nullptr; }

private:
    enum class State : uint8_t { Header, FramePayload, FrameCrc, Done, Failed };

    void headerByte(uint8_t byte);
    bool finishHeader();
    void startFrame();
    void finishFrame();

    State state_ = State::Header;
    std::vector<uint8_t> header_;
    std::size_t headerBytes_ = 0;  // full header length once the fixed part is in, else 0
    std::size_t frameBytes_ = 0;
    std::size_t bodyLeft_ = 0;   // payload bytes not yet received
    std::size_t frameLeft_ = 0;  // payload bytes of the current frame not yet received
    uint32_t frameIndex_ = 0;
    uint32_t crc_ = 0;
    uint32_t storedCrc_ = 0;
    std::size_t crcBytesIn_ = 0;
    Circuit circuit_;
};

// Encode a circuit into a bitstream carrying bodyBytes body bytes (deterministic for a seed).
std::vector<uint8_t> encodeBitstream(const Circuit& circuit, std::size_t bodyBytes, uint32_t seed);

}  // namespace vantix::virt
