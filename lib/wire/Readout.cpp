// SPDX-License-Identifier: MIT
// Capture readout arithmetic and the fused word-to-sample conversion.
#include "lib/wire/Readout.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "common/protocol/Commands.h"
#include "common/protocol/Models.h"
#include "common/protocol/Modes.h"
#include "common/protocol/Status.h"
#include "lib/wire/Simd.h"

namespace vantix::wire {
namespace {

// Plans a capture readout and turns the memory words it brings into one byte per sample and
// channel. planReadout fixes command, block count and Conversion first; storeReply then puts each
// reply's used words into the word store, and convertCapture runs once the store is filled.
// Conversion works in passes of kChunk samples: arrange puts the groups in time order, toPlanes
// separates bytes, and split expands one bit to 0xFF or 0x00. Only planReadout checks bounds, so
// the later steps need a setup whose ok is true.
constexpr uint8_t kOrderSingle[4] = {0, 0, 0, 0};
constexpr uint8_t kOrderTrim[4] = {0, 1, 0, 0};
constexpr uint8_t kOrderDeep[4] = {1, 0, 0, 0};
// Entry q names the group that comes q-th in time. With N = 8 the word 0xDDCCBBAA has G0 = AA up
// to G3 = DD, so its samples play as CC, DD, AA, BB.
constexpr uint8_t kOrderQuad[4] = {2, 3, 0, 1};

constexpr int32_t kLastModule = 15;
constexpr int32_t kFirstWideModule = 8;
constexpr int32_t kWideBlocksPerBlock = 32;  // 2048-byte replies per 64-byte block
constexpr int32_t kWideReplyWords = 512;
constexpr int32_t kShortReplyWords = 16;
constexpr int32_t kChunk = 4096;  // elements converted per pass; their lanes stay in L1

bool newerBoard(int32_t deviceType) {
    return models::newerModel(deviceType);
}

// Largest channel count each packing can hold in one word.
int32_t maxChannels(Packing packing) {
    switch (packing) {
        case Packing::Quad:
            return 8;
        case Packing::TrimPair:
        case Packing::DeepPair:
            return 16;
        case Packing::Single:
            break;
    }
    return kSlotChannels;
}

// Bytes per lane: one lane holds one sample's group, lowest channel in bit 0.
int32_t laneBytes(Packing packing) {
    switch (packing) {
        case Packing::Quad:
            return 1;
        case Packing::TrimPair:
        case Packing::DeepPair:
            return 2;
        case Packing::Single:
            break;
    }
    return 4;
}

#ifdef VANTIX_SSE2
// The shift count goes through a register because it depends on the channel count, which is known
// only at run time.
__m128i shiftRight(__m128i v, int32_t bits) {
    return _mm_srl_epi32(v, _mm_cvtsi32_si128(bits));
}
#endif

// Lay out count words as lanes in time order; returns the first lane (the words themselves
// when they already are in that order).
const uint8_t* arrange(Packing packing, int32_t n, const uint32_t* words, int32_t count, uint32_t* lanes) {
    // A Single word is one lane already, and a 16-channel TrimPair word has its earlier group in
    // the low half. With fewer channels the groups sit N bits apart and must be spread to lane
    // width. Using the words in place relies on little-endian byte order.
    const bool identity = packing == Packing::Single || (packing == Packing::TrimPair && n == 16);
    if (identity) return reinterpret_cast<const uint8_t*>(words);
    int32_t i = 0;
#ifdef VANTIX_SSE2
    const int32_t vectorCount = simdEnabled() ? count : 0;
    const __m128i byteMask = _mm_set1_epi32(0xFF);
    const __m128i halfMask = _mm_set1_epi32(0xFFFF);
    // Takes whole sets of four words only; i carries over, so the scalar loop below finishes the
    // remaining words, or does all of them when the vector paths are off.
    for (; i + 4 <= vectorCount; i += 4) {
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(words + i));
        __m128i out;
        if (packing == Packing::Quad) {
            const __m128i g0 = _mm_and_si128(w, byteMask);
            const __m128i g1 = _mm_and_si128(shiftRight(w, n), byteMask);
            const __m128i g2 = _mm_and_si128(shiftRight(w, 2 * n), byteMask);
            const __m128i g3 = _mm_and_si128(shiftRight(w, 3 * n), byteMask);
            out = _mm_or_si128(_mm_or_si128(g2, _mm_slli_epi32(g3, 8)),
                               _mm_or_si128(_mm_slli_epi32(g0, 16), _mm_slli_epi32(g1, 24)));
        } else {
            const __m128i g0 = _mm_and_si128(w, halfMask);
            const __m128i g1 = _mm_and_si128(shiftRight(w, n), halfMask);
            out = packing == Packing::TrimPair ? _mm_or_si128(g0, _mm_slli_epi32(g1, 16))
                                               : _mm_or_si128(g1, _mm_slli_epi32(g0, 16));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes + i), out);
    }
#endif
    const uint8_t* order = groupOrder(packing);
    const int32_t per = samplesPerWord(packing);
    // The mask is as wide as the lane, not N bits, so with a smaller N the lane's upper bits hold
    // parts of a neighbouring group. They stay unused because convertCapture asks only for
    // channels below N in these packings.
    const uint32_t mask = packing == Packing::Quad ? 0xFFu : 0xFFFFu;
    for (; i < count; ++i) {
        uint32_t out = 0;
        for (int32_t q = 0; q < per; ++q) {
            // DeepPair with N = 8 and the word 0xBBAA: G1 = 0x00BB goes to the low half and 0xBBAA
            // to the high half. The low bytes of the two lanes, BB then AA, are the samples in
            // time order.
            out |= ((words[i] >> (order[q] * n)) & mask) << (q * 32 / per);
        }
        lanes[i] = out;
    }
    return reinterpret_cast<const uint8_t*>(lanes);
}

// Byte g of each of count lanes of laneSize bytes into plane g, for the planes g0..g1−1.
void toPlanes(int32_t laneSize, const uint8_t* src, int32_t count, int32_t g0, int32_t g1,
              uint8_t (*planes)[kChunk]) {
    int32_t i = 0;
#ifdef VANTIX_SSE2
    const int32_t vectorCount = simdEnabled() ? count : 0;
    const auto* in = reinterpret_cast<const __m128i*>(src);
    if (laneSize == 2) {
        const __m128i low = _mm_set1_epi16(0xFF);
        for (; i + 16 <= vectorCount; i += 16, in += 2) {
            const __m128i a = _mm_loadu_si128(in), b = _mm_loadu_si128(in + 1);
            // Only the planes that the requested channels use are written; the others keep stale
            // bytes.
            if (g0 == 0) {
                // The pack saturates values above 255, so each 16-bit element is first masked or
                // shifted down to a single byte.
                _mm_storeu_si128(reinterpret_cast<__m128i*>(planes[0] + i),
                                 _mm_packus_epi16(_mm_and_si128(a, low), _mm_and_si128(b, low)));
            }
            if (g1 == 2) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(planes[1] + i),
                                 _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8)));
            }
        }
    } else {
        const __m128i low = _mm_set1_epi32(0xFF);
        for (; i + 16 <= vectorCount; i += 16, in += 4) {
            const __m128i v[4] = {_mm_loadu_si128(in), _mm_loadu_si128(in + 1), _mm_loadu_si128(in + 2),
                                  _mm_loadu_si128(in + 3)};
            for (int32_t g = g0; g < g1; ++g) {
                __m128i t[4];
                for (int k = 0; k < 4; ++k) t[k] = _mm_and_si128(shiftRight(v[k], 8 * g), low);
                // Both packs saturate, but every element is at most 0xFF here and passes through
                // unchanged, in order.
                _mm_storeu_si128(reinterpret_cast<__m128i*>(planes[g] + i),
                                 _mm_packus_epi16(_mm_packs_epi32(t[0], t[1]), _mm_packs_epi32(t[2], t[3])));
            }
        }
    }
#endif
    for (; i < count; ++i) {
        for (int32_t g = g0; g < g1; ++g) planes[g][i] = src[i * laneSize + g];
    }
}

// dst[i] = 0xFF when bit b of src[i] is set, else 0x00.
void split(const uint8_t* src, int32_t count, int32_t b, uint8_t* dst) {
    int32_t i = 0;
#ifdef VANTIX_SSE2
    const int32_t vectorCount = simdEnabled() ? count : 0;
    const __m128i m = _mm_set1_epi8(static_cast<char>(1u << b));
    for (; i + 16 <= vectorCount; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        // m has a single bit, so the masked byte equals m exactly when that bit is set, and the
        // comparison result is already the wanted 0xFF or 0x00.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_cmpeq_epi8(_mm_and_si128(x, m), m));
    }
#endif
    for (; i < count; ++i) dst[i] = (src[i] >> b) & 1 ? 0xFF : 0x00;
}

// Write elements first..first+count−1 of the time sequence to samples 0..count−1 of
// channels c0..c1−1.
void convertRange(const Conversion& cv, const uint32_t* words, int64_t first, int32_t count, int32_t c0,
                  int32_t c1, uint8_t* slot) {
    // An empty range is normal: with Packing::Single and all 32 channels in use, the second call
    // from convertCapture has no channels left.
    if (c1 <= c0 || count <= 0) return;
    const int32_t per = samplesPerWord(cv.packing);
    const int32_t lane = laneBytes(cv.packing);
    alignas(16) uint32_t scratch[kChunk + 4];  // lanes of at most kChunk + 2 words
    alignas(16) uint8_t planes[4][kChunk];
    for (int32_t done = 0; done < count; done += kChunk) {
        const int32_t n = std::min(kChunk, count - done);
        const int64_t e = first + done;
        // p0 and p1 are the first and last word holding a wanted sample. Two samples per word, e =
        // 1 and n = 4096 give words 0..2048, and src then starts at the second lane because the
        // first sample of word 0 is skipped.
        const int64_t p0 = e / per;
        const int64_t p1 = (e + n - 1) / per;
        const uint8_t* lanes =
            arrange(cv.packing, cv.channels, words + p0, static_cast<int32_t>(p1 - p0 + 1), scratch);
        const uint8_t* src = lanes + (e - p0 * per) * lane;
        // The plane range is rounded outwards to whole bytes: channels 0..9 give (10 + 7) / 8 = 2,
        // so planes 0 and 1 are filled.
        if (lane > 1) {
            // Split wide lanes into byte planes once, so every channel takes the one-byte path.
            toPlanes(lane, src, n, c0 / 8, std::min((c1 + 7) / 8, lane), planes);
        }
        for (int32_t c = c0; c < c1; ++c) {
            split(lane > 1 ? planes[c / 8] : src, n, c % 8, slot + int64_t{c} * kSlotStride + done);
        }
    }
}

// Shift channels c0..c1−1 by the window; samples whose source lies past the produced ones take
// the slot's own bytes from there, as a copy in increasing order would.
void convertShifted(const Conversion& cv, const uint32_t* words, int32_t produced, int32_t c0, int32_t c1,
                    uint8_t* slot) {
    const int32_t d = cv.dataCount;
    // Single with D = 32768 and a shift of 96 has only 32672 samples left to take from the words;
    // the last 96 come from the slot. The deep packings produce 128 extra samples, which covers a
    // shift of 96 or 97, so there fromWords equals D.
    const int32_t fromWords = std::clamp(produced - cv.shift, 0, d);
    convertRange(cv, words, int64_t{cv.offset} + cv.shift, fromWords, c0, c1, slot);
    if (fromWords == d) return;
    for (int32_t c = c0; c < c1; ++c) {
        uint8_t* out = slot + int64_t{c} * kSlotStride;
        // Source and destination can overlap, hence memmove. It reads up to sample D − 1 + shift,
        // a bound planReadout has checked, and the tail depends on what the slot held before the
        // conversion.
        std::memmove(out + fromWords, out + fromWords + cv.shift, static_cast<size_t>(d - fromWords));
    }
}

}  // namespace

Packing packingFor(bool trim, bool deep) {
    if (trim && deep) return Packing::Quad;
    if (deep) return Packing::DeepPair;
    if (trim) return Packing::TrimPair;
    return Packing::Single;
}

int32_t samplesPerWord(Packing packing) {
    switch (packing) {
        case Packing::Quad:
            return 4;
        case Packing::TrimPair:
        case Packing::DeepPair:
            return 2;
        case Packing::Single:
            break;
    }
    return 1;
}

const uint8_t* groupOrder(Packing packing) {
    switch (packing) {
        case Packing::Quad:
            return kOrderQuad;
        case Packing::TrimPair:
            return kOrderTrim;
        case Packing::DeepPair:
            return kOrderDeep;
        case Packing::Single:
            break;
    }
    return kOrderSingle;
}

// The first matching rule wins, so the trimmed deep case must stand before the plain deep one. The
// additions undo what dataCount took off: a trimmed deep D of 32638 gives 32768 / 64 − 1 = 511,
// that is blocks 0..511. In the default rule a D below 8 gives −1, meaning no blocks.
int64_t lastBlock(int32_t deviceType, int32_t module, bool trim, bool deep, int32_t dataCount) {
    const int64_t d = dataCount;
    const bool high = module >= kFirstWideModule;
    if (high && (deviceType == 6 || deviceType == 9)) return d / 16 - 1;
    if (high && (deviceType == 7 || deviceType == 8) && trim && deep) return (d + 130) / 64 - 1;
    if (high && (deviceType == 7 || deviceType == 8) && deep) return (d + 129) / 32 - 1;
    if (high && deviceType == 5 && trim) return (d + 1) / 16 - 1;
    return d / 8 - 1;
}

bool wideForm(int32_t deviceType, uint32_t hardwareInfo) {
    return newerBoard(deviceType) && status::boardByte(hardwareInfo) == status::kWideBoard;
}

// The text is searched for anywhere in mode, which must be a null-terminated string because
// string_view measures its length.
bool modeShowsProgress(const char* mode) {
    return std::string_view(mode).find("256Kbit") != std::string_view::npos;
}

int32_t windowShiftFor(const char* mode) {
    return modes::windowShiftFor(mode);
}

bool coarseAligned(uint32_t statusWord) {
    return (statusWord & status::kCoarseAlignBit) != 0;
}

bool fineAligned(uint32_t statusWord) {
    return (statusWord & status::kFineAlignBit) != 0 ||
           (statusWord & status::kFineAlignMask) == status::kFineAlignValue;
}

// Each clear flag moves the start on: in Quad by two groups for coarse and one for fine, so with
// both clear the first sample is the last group of word 0 (offset 3). The pair packings look at
// one flag each, and Single has nothing to skip.
int32_t alignmentOffset(Packing packing, uint32_t statusWord) {
    const int32_t coarseClear = coarseAligned(statusWord) ? 0 : 1;
    const int32_t fineClear = fineAligned(statusWord) ? 0 : 1;
    switch (packing) {
        case Packing::Quad:
            return 2 * coarseClear + fineClear;
        case Packing::DeepPair:
            return coarseClear;
        case Packing::TrimPair:
            return fineClear;
        case Packing::Single:
            break;
    }
    return 0;
}

ReadoutSetup planReadout(int32_t deviceType, uint32_t hardwareInfo, uint32_t statusWord, const char* mode,
                         int32_t module, int32_t channels, int32_t dataCount, bool trim, bool deep) {
    // ok stays false until the last check has passed. A refused setup may still carry a partly
    // filled plan, so callers must test ok before using any other field.
    ReadoutSetup setup;
    const Packing packing = packingFor(trim, deep);
    if (module < 0 || module > kLastModule || channels < 0 || channels > maxChannels(packing) ||
        dataCount < 0) {
        return setup;
    }
    ReadPlan& plan = setup.plan;
    int64_t last = lastBlock(deviceType, module, trim, deep, dataCount);
    const bool wide = wideForm(deviceType, hardwareInfo);
    const bool high = module >= kFirstWideModule;
    if (wide) {
        // One 2048-byte reply covers 32 short blocks: last = 4095 becomes 127, so blocks 0..127
        // are read.
        last /= kWideBlocksPerBlock;
        plan.command = cmd::kReadCapture2048;
        plan.replyWords = kWideReplyWords;
        plan.wordStep = high ? 1 : 2;
    } else {
        plan.command = cmd::kReadCapture64;
        plan.replyWords = kShortReplyWords;
        plan.wordStep = high && newerBoard(deviceType) ? 1 : 2;
    }
    plan.stride = plan.replyWords / plan.wordStep;
    // This keeps storeReply inside the word store: 8192 blocks of 16 positions fill its 131072
    // words exactly, and one more block is refused.
    if ((last + 1) * plan.stride > kWordPositions) return setup;
    plan.lastBlock = static_cast<int32_t>(std::max<int64_t>(last, -1));

    Conversion& cv = setup.conversion;
    cv.packing = packing;
    cv.channels = channels;
    cv.dataCount = dataCount;
    cv.offset = alignmentOffset(packing, statusWord);
    cv.shift = dataCount >= kShiftThreshold ? windowShiftFor(mode) : 0;
    if (dataCount >= kMinConvertedCount) {
        // Bounds of the described computation: every sample it produces stays in the slot, every
        // position it reads in the word store, and the shift reads inside the slot.
        const int64_t d = dataCount;
        const int32_t per = samplesPerWord(packing);
        const int64_t produced = deep ? d + kDeepExtraSamples : d;
        int64_t lastRead = (produced - 1 + cv.offset) / per;
        // Quad is bounded by two halving steps, which is stricter than the plain formula. For D =
        // 32638 with both alignment flags clear, the result is 16383 where the formula above gives
        // 8192.
        if (packing == Packing::Quad) {
            const int64_t coarseClear = coarseAligned(statusWord) ? 0 : 1;
            const int64_t halves = (d + 130) / 2 - 1;
            const int64_t lastHalfRead = (produced - 1 + (fineAligned(statusWord) ? 0 : 1)) / 2;
            lastRead = std::max((halves - 1 + coarseClear) / 2, lastHalfRead);
        }
        // The last term protects the memmove in convertShifted, which reads shift samples past the
        // data count.
        if (produced > kSlotSamples || lastRead >= kWordPositions || d - 1 + cv.shift >= kSlotSamples) {
            return setup;
        }
    }
    setup.ok = true;
    return setup;
}

// Nothing is checked here: block must lie in 0..lastBlock and reply must hold replyWords words.
// With a word step of 2 and a stride of 8, reply words 0, 2, up to 14 are kept and the odd ones
// dropped.
void storeReply(const ReadPlan& plan, int32_t block, std::span<const uint32_t> reply, uint32_t* words) {
    uint32_t* dst = words + int64_t{block} * plan.stride;
    if (plan.wordStep == 1) {
        std::memcpy(dst, reply.data(), static_cast<size_t>(plan.stride) * sizeof(uint32_t));
        return;
    }
    for (int32_t j = 0; j < plan.stride; ++j) dst[j] = reply[static_cast<size_t>(2 * j)];
}

void convertCapture(const Conversion& cv, const uint32_t* words, uint8_t* slot) {
    if (cv.dataCount < kMinConvertedCount) return;
    const int32_t d = cv.dataCount;
    // Has to agree with the produced count planReadout checked; Quad and DeepPair are exactly the
    // packings chosen for deep memory.
    const int32_t produced =
        cv.packing == Packing::Quad || cv.packing == Packing::DeepPair ? d + kDeepExtraSamples : d;
    const int32_t shifted =
        cv.packing == Packing::Single ? std::min(cv.channels, kSlotChannels) : cv.channels;
    convertShifted(cv, words, produced, 0, shifted, slot);
    if (cv.packing == Packing::Single) {
        // The window shift moves only channels 0..N−1; the others keep the unshifted samples.
        convertRange(cv, words, 0, d, shifted, kSlotChannels, slot);
    }
}

}  // namespace vantix::wire
