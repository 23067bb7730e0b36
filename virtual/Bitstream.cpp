// SPDX-License-Identifier: MIT
#include "virtual/Bitstream.h"

#include <algorithm>
#include <stdexcept>

namespace vantix::virt {
namespace {

// Each entry is the effect of eight single-bit steps of the reflected CRC-32 on one byte value,
// worked out at compile time so that crc32Update needs one lookup per byte.
constexpr std::array<uint32_t, 256> makeCrcTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}
constexpr std::array<uint32_t, 256> kCrcTable = makeCrcTable();

// Returns 32 bits so that readLe32 can shift the upper half by 16 without overflowing an int.
uint32_t readLe16(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8;
}
uint32_t readLe32(const uint8_t* p) {
    return readLe16(p) | readLe16(p + 2) << 16;
}

void appendLe(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

std::array<uint8_t, 4> le32(uint32_t value) {
    return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
            static_cast<uint8_t>(value >> 24)};
}

}  // namespace

// Works on the raw running value: callers start from 0xFFFFFFFF and invert at the end. That lets a
// CRC be carried across several pieces, as feed() does.
uint32_t crc32Update(uint32_t crc, std::span<const uint8_t> bytes) {
    for (uint8_t b : bytes) crc = kCrcTable[(crc ^ b) & 0xFFu] ^ (crc >> 8);
    return crc;
}

void BitstreamReceiver::reset() {
    state_ = State::Header;
    header_.clear();
    headerBytes_ = 0;
    frameBytes_ = bodyLeft_ = frameLeft_ = 0;
    frameIndex_ = 0;
    crc_ = storedCrc_ = 0;
    crcBytesIn_ = 0;
    circuit_ = Circuit{};
}

// Accepts the stream in pieces of any size, because all progress is kept in members. Header and
// CRC bytes go one at a time, payload in runs.
void BitstreamReceiver::feed(std::span<const uint8_t> bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        switch (state_) {
            case State::Header:
                headerByte(bytes[i++]);
                break;
            case State::FramePayload: {
                // A run stops at the end of the frame or of this input, whichever comes first.
                const std::size_t n = std::min(frameLeft_, bytes.size() - i);
                crc_ = crc32Update(crc_, bytes.subspan(i, n));
                i += n;
                frameLeft_ -= n;
                bodyLeft_ -= n;
                if (frameLeft_ == 0) state_ = State::FrameCrc;
                break;
            }
            case State::FrameCrc:
                // Bytes arrive lowest first and are ORed in, so storedCrc_ must be zero when a
                // frame's CRC begins: 78 56 34 12 gives 0x12345678.
                storedCrc_ |= uint32_t{bytes[i++]} << (8 * crcBytesIn_);
                if (++crcBytesIn_ == kCrcBytes) finishFrame();
                break;
            case State::Done:
            case State::Failed:
                // Trailing zero clocks after the end, and anything after a failure, change nothing.
                return;
        }
    }
}

// Checks each fixed field when its last byte arrives, so a bad header fails without waiting for
// its CRC. Offsets without a branch are only stored.
void BitstreamReceiver::headerByte(uint8_t byte) {
    const std::size_t at = header_.size();
    header_.push_back(byte);
    bool ok = true;
    if (at < kBitstreamMagic.size()) {
        ok = byte == kBitstreamMagic[at];
    } else if (at == 4) {
        ok = byte == kBitstreamFormat;
    } else if (at == 5) {
        ok = byte <= kMaxModules;
    } else if (at == 6) {
        ok = byte <= kMaxNameBytes;
    } else if (at == 7) {
        ok = byte == 0;
    } else if (at == 9) {
        frameBytes_ = readLe16(&header_[8]);
        ok = frameBytes_ >= kMinFrameBytes && frameBytes_ <= kMaxFrameBytes;
    } else if (at == kFixedHeaderBytes - 1) {
        bodyLeft_ = readLe32(&header_[10]);
        // The full length depends on the name length and module count read earlier. Until this
        // point headerBytes_ is 0, which keeps the final branch from matching.
        headerBytes_ = kFixedHeaderBytes + header_[6] + kModuleRecordBytes * header_[5] + kCrcBytes;
    } else if (headerBytes_ != 0 && header_.size() == headerBytes_) {
        ok = finishHeader();
    }
    if (!ok) state_ = State::Failed;
}

// Checks the CRC before reading the name and records. On success startFrame() has already set the
// next state; on false the caller sets Failed.
bool BitstreamReceiver::finishHeader() {
    const std::size_t crcAt = headerBytes_ - kCrcBytes;
    const uint32_t crc = ~crc32Update(0xFFFFFFFFu, std::span(header_).first(crcAt));
    if (crc != readLe32(&header_[crcAt])) return false;

    const std::size_t nameBytes = header_[6];
    circuit_.name.assign(reinterpret_cast<const char*>(&header_[kFixedHeaderBytes]), nameBytes);
    uint16_t seen = 0;
    for (std::size_t m = 0; m < header_[5]; ++m) {
        const uint8_t* r = &header_[kFixedHeaderBytes + nameBytes + m * kModuleRecordBytes];
        // seen has one bit per module number: number 3 sets 0x0008, and a second record with 3 is
        // refused. Testing the range first keeps the shift within those 16 bits.
        if (r[0] >= 16 || (seen & (1u << r[0])) != 0 || (r[5] & ~(kFlagTrim | kFlagDeepMemory)) != 0) {
            return false;
        }
        seen |= static_cast<uint16_t>(1u << r[0]);
        ModuleSpec module;
        module.number = r[0];
        module.kind = r[1];
        // One byte holds both: 0x21 is version 2, revision 1.
        module.version = r[2] >> 4;
        module.revision = r[2] & 0x0F;
        module.channelCode = r[3];
        module.depthCode = r[4];
        module.trimFlag = (r[5] & kFlagTrim) != 0;
        module.deepMemoryFlag = (r[5] & kFlagDeepMemory) != 0;
        circuit_.modules.push_back(module);
    }
    startFrame();
    return true;
}

void BitstreamReceiver::startFrame() {
    // Also taken straight after the header when the body is empty.
    if (bodyLeft_ == 0) {
        state_ = State::Done;
        return;
    }
    // The frame index is part of each frame's CRC, so a dropped or repeated frame fails too.
    crc_ = crc32Update(0xFFFFFFFFu, le32(frameIndex_));
    // The last frame may be shorter: a body of 1000 bytes in frames of 256 ends with one of 232.
    frameLeft_ = std::min(frameBytes_, bodyLeft_);
    state_ = State::FramePayload;
}

void BitstreamReceiver::finishFrame() {
    // The final inversion happens here, after the index and the whole payload have gone in.
    if (~crc_ != storedCrc_) {
        state_ = State::Failed;
        return;
    }
    // Cleared before the next frame, whose CRC bytes are ORed in and counted from zero.
    storedCrc_ = 0;
    crcBytesIn_ = 0;
    ++frameIndex_;
    startFrame();
}

// Writes the layout BitstreamReceiver parses, so the two must change together. Equal arguments
// give equal bytes. Values that do not fit their header fields throw, and nothing is returned.
std::vector<uint8_t> encodeBitstream(const Circuit& circuit, std::size_t bodyBytes, uint32_t seed) {
    if (circuit.name.size() > kMaxNameBytes || circuit.modules.size() > kMaxModules ||
        bodyBytes > UINT32_MAX) {
        throw std::invalid_argument("circuit does not fit a bitstream header");
    }
    std::vector<uint8_t> out(kBitstreamMagic.begin(), kBitstreamMagic.end());
    out.push_back(kBitstreamFormat);
    out.push_back(static_cast<uint8_t>(circuit.modules.size()));
    out.push_back(static_cast<uint8_t>(circuit.name.size()));
    out.push_back(0);
    appendLe(out, kFramePayloadBytes, 2);
    appendLe(out, static_cast<uint32_t>(bodyBytes), 4);
    out.insert(out.end(), circuit.name.begin(), circuit.name.end());
    uint32_t seen = 0;
    for (const ModuleSpec& m : circuit.modules) {
        // Version and revision get four bits each; the number must be below 16 and unique, as
        // finishHeader() demands.
        if (m.number >= 16 || m.version > 15 || m.revision > 15 || (seen & (1u << m.number)) != 0) {
            throw std::invalid_argument("module does not fit a module record");
        }
        seen |= 1u << m.number;
        out.push_back(m.number);
        out.push_back(m.kind);
        out.push_back(static_cast<uint8_t>(m.version << 4 | m.revision));
        out.push_back(m.channelCode);
        out.push_back(m.depthCode);
        out.push_back(
            static_cast<uint8_t>((m.trimFlag ? kFlagTrim : 0) | (m.deepMemoryFlag ? kFlagDeepMemory : 0)));
    }
    // The CRC is computed before appendLe adds anything, so it covers exactly the header bytes so
    // far.
    appendLe(out, ~crc32Update(0xFFFFFFFFu, out), 4);

    // Body: mostly zero with bursts of configuration data, like a sparsely used FPGA.
    uint32_t state = seed != 0 ? seed : 0x9E3779B9u;
    // Xorshift never leaves zero, hence the replacement for a zero seed above.
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    for (uint32_t frame = 0; bodyBytes > 0; ++frame) {
        const std::size_t n = std::min(kFramePayloadBytes, bodyBytes);
        const std::size_t start = out.size();
        for (std::size_t i = 0; i < n; ++i) {
            const uint32_t r = next();
            // The top byte decides and the low byte is the data: 96 of 256 top values, or 37.5%,
            // let it through.
            out.push_back((r >> 24) < 96 ? static_cast<uint8_t>(r) : 0);
        }
        // Index first, then payload, in the order the receiver feeds its own CRC.
        uint32_t crc = crc32Update(0xFFFFFFFFu, le32(frame));
        crc = crc32Update(crc, std::span(out).subspan(start, n));
        appendLe(out, ~crc, 4);
        // Counts down to end the loop; with no body there are no frames at all.
        bodyBytes -= n;
    }
    return out;
}

}  // namespace vantix::virt
