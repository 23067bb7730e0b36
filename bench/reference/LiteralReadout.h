// SPDX-License-Identifier: MIT
// The capture readout computed the plain way: every memory word unpacked into 32 rows of one
// byte per bit, four-sample words reordered through a pair buffer, then the window shift.
// Kept as the yardstick for the library's fused conversion (benchmarks and an agreement test).
#pragma once

#include <cassert>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string_view>

#include "common/VantixLibIF.h"

namespace vantix::reference {

inline constexpr int32_t kPositions = 131072;
inline constexpr int32_t kSamples = 262144;

// The two working arrays: rows of one byte per bit, by word position.
inline uint8_t UnpackBuffer[32][kPositions];
inline uint8_t PairBuffer[32][kPositions];

// Block read plan of a readout.
struct Plan {
    int32_t lastBlock = -1;
    bool wide = false;
    bool allWords = false;  // every reply word is used (else the even ones)
};

inline Plan plan(int32_t deviceType, uint32_t hardwareInfo, int32_t m, bool trim, bool deep, int32_t d) {
    Plan p;
    if (m >= 8 && (deviceType == 6 || deviceType == 9)) {
        p.lastBlock = d / 16 - 1;
    } else if (m >= 8 && (deviceType == 7 || deviceType == 8) && trim && deep) {
        p.lastBlock = (d + 130) / 64 - 1;
    } else if (m >= 8 && (deviceType == 7 || deviceType == 8) && deep) {
        p.lastBlock = (d + 129) / 32 - 1;
    } else if (m >= 8 && deviceType == 5 && trim) {
        p.lastBlock = (d + 1) / 16 - 1;
    } else {
        p.lastBlock = d / 8 - 1;
    }
    p.wide = deviceType >= 6 && deviceType <= 9 && ((hardwareInfo >> 16) & 0xFF) == 2;
    if (p.wide) p.lastBlock /= 32;
    p.allWords = m >= 8 && (p.wide || (deviceType >= 6 && deviceType <= 9));
    return p;
}

// Unpack reply r (512 or 16 words) into the rows.
inline void unpack(const Plan& p, int32_t r, const uint32_t* reply) {
    const int32_t words = p.wide ? 512 : 16;
    const int32_t step = p.allWords ? 1 : 2;
    const int32_t stride = words / step;
    for (int32_t j = 0; j < stride; ++j) {
        const uint32_t w = reply[j * step];
        const int32_t pos = r * stride + j;
        assert(pos < kPositions);
        for (int32_t k = 0; k < 32; ++k) UnpackBuffer[k][pos] = (w >> k) & 1;
    }
}

inline bool fineFlag(uint32_t s) {
    return (s & 0x04) != 0 || (s & 0x18) == 0x10;
}
inline bool coarseFlag(uint32_t s) {
    return (s & 0x40) != 0;
}

inline int32_t windowShift(const char* mode) {
    const std::string_view m(mode);
    return m == "100MHz 16ch 32Kbit" || m == "100MHz 16ch 256Kbit" || m == "外部ｸﾛｯｸ 16ch 32Kbit" ||
                   m == "外部ｸﾛｯｸ 16ch 256Kbit"
               ? 97
               : 96;
}

// Sample ordering and window shift into one capture slot (32 × kSamples bytes).
inline void convert(uint8_t* slot, uint32_t status, const char* mode, int32_t n, int32_t d, bool trim,
                    bool deep) {
    if (d < 8) return;  // a data count below 8 converts nothing
    auto out = [slot](int32_t c, int32_t s) -> uint8_t& {
        assert(s >= 0 && s < kSamples);
        return slot[static_cast<size_t>(c) * kSamples + s];
    };
    const int32_t coarseClear = coarseFlag(status) ? 0 : 1;
    const int32_t fineClear = fineFlag(status) ? 0 : 1;
    if (trim && deep) {
        // Pass 1: half-words, the upper half of a word before its lower half.
        for (int32_t h = 0; h <= (d + 130) / 2 - 2; ++h) {
            const int32_t e = h + coarseClear;
            const int32_t p = e / 2;
            const int32_t base = (e % 2 == 0) ? 2 * n : 0;
            for (int32_t r = 0; r < 2 * n; ++r) PairBuffer[r][h] = UnpackBuffer[base + r][p];
        }
        // Pass 2: low N bits first, then high N bits.
        for (int32_t s = 0; s < d + 128; ++s) {
            const int32_t e = s + fineClear;
            const int32_t h = e / 2;
            const int32_t base = (e % 2 == 0) ? 0 : n;
            for (int32_t c = 0; c < n; ++c) out(c, s) = PairBuffer[base + c][h] ? 0xFF : 0x00;
        }
    } else if (deep || trim) {
        const int32_t phi = deep ? coarseClear : fineClear;
        const int32_t produced = deep ? d + 128 : d;
        for (int32_t s = 0; s < produced; ++s) {
            const int32_t e = s + phi;
            const int32_t p = e / 2;
            const int32_t q = e % 2;
            const int32_t j = deep ? 1 - q : q;
            for (int32_t c = 0; c < n; ++c) out(c, s) = UnpackBuffer[j * n + c][p] ? 0xFF : 0x00;
        }
    } else {
        for (int32_t s = 0; s < d; ++s) {
            for (int32_t c = 0; c < 32; ++c) out(c, s) = UnpackBuffer[c][s] ? 0xFF : 0x00;
        }
    }
    if (d >= 32000) {
        const int32_t shift = windowShift(mode);
        for (int32_t s = 0; s < d; ++s) {
            for (int32_t c = 0; c < n; ++c) out(c, s) = out(c, s + shift);
        }
    }
}

// One exchange with the module: code 41 with bytes 0 is a command, 49 and 51 are reads.
using Exchange = std::function<int32_t(int32_t code, uint32_t* reply, int32_t bytes)>;

// The whole readout without the progress window; returns the first failing result or 0.
inline int32_t readLogiData(int32_t slot, int32_t deviceType, uint32_t hardwareInfo, uint32_t status,
                            const char* mode, const ModuleProperties* props, const int32_t* table,
                            uint8_t* samples, const Exchange& exchange) {
    const int32_t m = table[slot];
    const int32_t n = table[8 + slot];
    const int32_t d = table[16 + slot];
    const bool trim = props->TrimFlag[m] != 0;
    const bool deep = props->DeepMemoryFlag[m] != 0;
    const Plan p = plan(deviceType, hardwareInfo, m, trim, deep, d);
    if (deep) {
        if (const int32_t rc = exchange(41, nullptr, 0); rc != 0) return rc;
    }
    static uint32_t reply[512];
    for (int32_t r = 0; r <= p.lastBlock; ++r) {
        if (const int32_t rc = exchange(p.wide ? 51 : 49, reply, p.wide ? 2048 : 64); rc != 0) return rc;
        unpack(p, r, reply);
    }
    convert(samples + static_cast<size_t>(slot) * VANTIX_CAPTURE_SLOT_BYTES, status, mode, n, d, trim, deep);
    return 0;
}

}  // namespace vantix::reference
