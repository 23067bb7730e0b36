// SPDX-License-Identifier: MIT
// Pattern word packing: SSE2 gathers sixteen samples of every channel at a time.
#include "lib/wire/Pattern.h"

#include <algorithm>
#include <cstring>

#include "lib/wire/Simd.h"

namespace vantix::wire {
namespace {

#ifdef VANTIX_SSE2
constexpr int32_t kBatch = 16;  // samples gathered per SSE2 step
#endif

const uint8_t* channelAt(const uint8_t* slot, int32_t c) {
    return slot + int64_t{c} * kPatternSlotSamples;
}

// Sample value of sample s: bit c = channel c is non-zero.
uint32_t sampleValue(const uint8_t* slot, int32_t channels, int32_t s) {
    uint32_t v = 0;
    for (int32_t c = 0; c < channels; ++c) v |= (channelAt(slot, c)[s] != 0 ? 1u : 0u) << c;
    return v;
}

#ifdef VANTIX_SSE2
// Bytes of samples s..s+15 for channels 8g..8g+7 (those below n): bit c−8g = channel c.
__m128i gatherOctet(const uint8_t* slot, int32_t n, int32_t g, int32_t s) {
    const __m128i zero = _mm_setzero_si128();
    __m128i acc = zero;
    const int32_t end = std::min(n, 8 * g + 8);
    for (int32_t c = 8 * g; c < end; ++c) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(channelAt(slot, c) + s));
        const __m128i bit = _mm_set1_epi8(static_cast<char>(1u << (c - 8 * g)));
        acc = _mm_or_si128(acc, _mm_andnot_si128(_mm_cmpeq_epi8(x, zero), bit));
    }
    return acc;
}

// Sample values of samples s..s+15 into v[0..15].
void gatherValues(const uint8_t* slot, int32_t n, int32_t s, uint32_t* v) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i o0 = gatherOctet(slot, n, 0, s);
    const __m128i o1 = n > 8 ? gatherOctet(slot, n, 1, s) : zero;
    const __m128i o2 = n > 16 ? gatherOctet(slot, n, 2, s) : zero;
    const __m128i o3 = n > 24 ? gatherOctet(slot, n, 3, s) : zero;
    const __m128i lo01 = _mm_unpacklo_epi8(o0, o1), hi01 = _mm_unpackhi_epi8(o0, o1);
    const __m128i lo23 = _mm_unpacklo_epi8(o2, o3), hi23 = _mm_unpackhi_epi8(o2, o3);
    auto* out = reinterpret_cast<__m128i*>(v);
    _mm_storeu_si128(out + 0, _mm_unpacklo_epi16(lo01, lo23));
    _mm_storeu_si128(out + 1, _mm_unpackhi_epi16(lo01, lo23));
    _mm_storeu_si128(out + 2, _mm_unpacklo_epi16(hi01, hi23));
    _mm_storeu_si128(out + 3, _mm_unpackhi_epi16(hi01, hi23));
}
#endif

// Combine per-sample values into one pattern word; positions from 32 up are dropped.
uint32_t combine(const uint32_t* v, int32_t n, int32_t k) {
    uint32_t word = 0;
    for (int32_t i = 0; i < k; ++i) {
        const int64_t at = int64_t{n} * i;
        if (at < 32) word |= v[i] << at;
    }
    return word;
}

}  // namespace

uint32_t patternWord(const uint8_t* slot, int32_t channels, int32_t s0, int32_t samplesPerWord) {
    uint32_t v[32];
    const int32_t k = std::min(samplesPerWord, 32);
    for (int32_t i = 0; i < k; ++i) v[i] = sampleValue(slot, channels, s0 + i);
    return combine(v, channels, k);
}

void packPatternWords(const uint8_t* slot, int32_t channels, int32_t s0, int32_t samplesPerWord,
                      int32_t count, uint32_t* words) {
    const int32_t k = samplesPerWord;
    int32_t w = 0;
#ifdef VANTIX_SSE2
    if (simdEnabled() && (k == 1 || k == 2 || k == 4)) {
        const int32_t wordsPerBatch = kBatch / k;
        alignas(16) uint32_t v[kBatch];
        for (; w + wordsPerBatch <= count; w += wordsPerBatch) {
            const int32_t s = s0 + w * k;
            if (channels == 8 && k == 4) {
                // Sixteen sample bytes are exactly four pattern words.
                _mm_storeu_si128(reinterpret_cast<__m128i*>(words + w), gatherOctet(slot, channels, 0, s));
                continue;
            }
            gatherValues(slot, channels, s, v);
            for (int32_t i = 0; i < wordsPerBatch; ++i) words[w + i] = combine(v + i * k, channels, k);
        }
    }
#endif
    for (; w < count; ++w) words[w] = patternWord(slot, channels, s0 + w * k, k);
}

}  // namespace vantix::wire
