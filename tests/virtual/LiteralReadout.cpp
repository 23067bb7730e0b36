// SPDX-License-Identifier: MIT
#include "tests/virtual/LiteralReadout.h"

#include <array>

namespace vantix::virt::test {

// Rebuilds the captured samples of each channel from raw memory reads. The capture's parameters
// give the number of blocks; each word read is spread over 32 bit rows, one position per word; the
// packing flags and alignment bits then tell which row and position hold a given sample. Long
// captures are finally shifted to their window and cut to D samples. Read requests carry no
// address, so blocks are stored in the order they arrive, and one failed read makes the whole
// result empty.
std::vector<std::vector<uint8_t>> literalReadout(KitHost& host, const ReadoutInput& in) {
    const int64_t m = in.module, D = in.dataCount, N = in.channels;
    const int dt = in.deviceType;
    // Step 1: block count.
    int64_t lastBlock = 0;
    // lastBlock is an index, one less than the number of blocks. With D = 32638, both flags set
    // and type 8 on module 8, it is 32768 / 64 - 1 = 511.
    if (m >= 8 && (dt == 6 || dt == 9))
        lastBlock = D / 16 - 1;
    else if (m >= 8 && (dt == 7 || dt == 8) && in.trimFlag && in.deepMemoryFlag)
        lastBlock = (D + 130) / 64 - 1;
    else if (m >= 8 && (dt == 7 || dt == 8) && in.deepMemoryFlag)
        lastBlock = (D + 129) / 32 - 1;
    else if (m >= 8 && dt == 5 && in.trimFlag)
        lastBlock = (D + 1) / 16 - 1;
    else
        lastBlock = D / 8 - 1;
    // Step 2: readout preparation.
    if (in.deepMemoryFlag) host.send(static_cast<int>(m), 41);
    // Step 3: transfer form.
    const bool wide = dt >= 6 && dt <= 9 && ((in.hardwareInfo >> 16) & 0xFF) == 2;
    // A wide read holds 32 short blocks, so index 511 becomes 15: 16 reads of 512 words instead of
    // 512 reads of 16.
    if (wide) lastBlock = lastBlock / 32;
    // Step 5: read and unpack.
    const int64_t perBlock = wide ? (m >= 8 ? 512 : 256) : (dt >= 6 && dt <= 9 && m >= 8 ? 16 : 8);
    const int64_t positions = (lastBlock + 1) * perBlock;
    std::vector<std::vector<uint8_t>> unpack(32, std::vector<uint8_t>(positions > 0 ? positions : 0, 0));
    auto put = [&](int64_t pos, uint32_t word) {
        for (int k = 0; k < 32; ++k) unpack[k][pos] = (word >> k) & 1;
    };
    for (int64_t r = 0; r <= lastBlock; ++r) {
        const auto reply = host.readWords(static_cast<int>(m), wide ? 51 : 49, wide ? 2048 : 64);
        if (reply.empty()) return {};
        if (wide && m >= 8) {
            for (int64_t i = 0; i < 512; ++i) put(r * 512 + i, reply[i]);
        } else if (wide) {
            // Below module 8 the data sits in the even reply words, so the odd ones are skipped.
            for (int64_t j = 0; j < 256; ++j) put(r * 256 + j, reply[2 * j]);
        } else if (dt >= 6 && dt <= 9 && m >= 8) {
            for (int64_t i = 0; i < 16; ++i) put(r * 16 + i, reply[i]);
        } else {
            for (int64_t j = 0; j < 8; ++j) put(r * 8 + j, reply[2 * j]);
        }
    }
    // Step 7: sample ordering.
    const uint32_t sw = in.statusWord;
    const bool coarse = (sw & 0x40) != 0;
    // Bits 3 and 4 count as fine for 0x10 but not for 0x18.
    const bool fine = (sw & 0x04) != 0 || (sw & 0x18) == 0x10;
    int64_t W = 1, phi = 0, S = D, channelsWritten = 32;
    std::array<int64_t, 4> order{0, 0, 0, 0};
    if (in.trimFlag && in.deepMemoryFlag) {
        // The 128 extra samples leave room for the window shift of 96 or 97 below.
        W = 4, order = {2, 3, 0, 1}, phi = (coarse ? 0 : 2) + (fine ? 0 : 1), S = D + 128,
        channelsWritten = N;
    } else if (in.deepMemoryFlag) {
        W = 2, order = {1, 0}, phi = coarse ? 0 : 1, S = D + 128, channelsWritten = N;
    } else if (in.trimFlag) {
        W = 2, order = {0, 1}, phi = fine ? 0 : 1, channelsWritten = N;
    }
    auto bit = [&](int64_t row, int64_t pos) -> uint8_t {
        return pos < static_cast<int64_t>(unpack[row].size()) ? unpack[row][pos] : 0;
    };
    std::vector<std::vector<uint8_t>> out(channelsWritten, std::vector<uint8_t>(S, 0));
    for (int64_t s = 0; s < S; ++s) {
        // With W = 4 and phi = 3, sample 0 is group order[3] = 1 of word 0, and sample 1 is group
        // order[0] = 2 of word 1.
        const int64_t p = (s + phi) / W;
        const int64_t q = (s + phi) - p * W;
        const int64_t j = order[q];
        for (int64_t c = 0; c < channelsWritten; ++c) {
            const int64_t row = W == 1 ? c : j * N + c;
            out[c][s] = bit(row, p) ? 0xFF : 0x00;
        }
    }
    // Step 8: window shift.
    if (D >= 32000) {
        const bool sixteen = in.mode == "100MHz 16ch 32Kbit" || in.mode == "100MHz 16ch 256Kbit" ||
                             in.mode == "外部ｸﾛｯｸ 16ch 32Kbit" || in.mode == "外部ｸﾛｯｸ 16ch 256Kbit";
        const int64_t shift = sixteen ? 97 : 96;
        // Copying upward in place works because each source lies ahead of the samples already
        // overwritten.
        for (auto& channel : out)
            for (int64_t s = 0; s < D; ++s) channel[s] = channel[s + shift];
    }
    for (auto& channel : out) channel.resize(D);
    return out;
}

}  // namespace vantix::virt::test
