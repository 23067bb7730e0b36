// SPDX-License-Identifier: MIT
// Field conversion: SSE2 for groups of right-aligned values, the exact rule for anything else.
#include "lib/wire/FieldParse.h"

#include <algorithm>
#include <cstring>

#include "lib/wire/Simd.h"

namespace vantix::wire {
namespace {

#ifdef VANTIX_SSE2
// 16 bytes (four fields) classified.
struct Group {
    __m128i digits;      // each digit byte's value, 0 in every other byte
    uint32_t digitMask;  // bit j: byte j is a digit
    uint32_t spaceMask;  // bit j: byte j is a space
};

inline __m128i load(const char* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

inline Group classify(__m128i x) {
    const __m128i t = _mm_sub_epi8(x, _mm_set1_epi8('0'));
    const __m128i isDigit = _mm_cmpeq_epi8(_mm_min_epu8(t, _mm_set1_epi8(9)), t);
    const __m128i isSpace = _mm_cmpeq_epi8(x, _mm_set1_epi8(' '));
    return {_mm_and_si128(t, isDigit), static_cast<uint32_t>(_mm_movemask_epi8(isDigit)),
            static_cast<uint32_t>(_mm_movemask_epi8(isSpace))};
}

// Bit 4k set when field k reads "ddd", " dd" or "  d", the only forms the vector sum gets right.
inline uint32_t rightAligned(uint32_t digit, uint32_t space) {
    return (digit >> 2) & ((digit >> 1) | ((space >> 1) & space)) & (digit | space);
}

// 100 d0 + 10 d1 + d2 in each 32-bit lane holding digit values d0 d1 d2 and a separator byte.
inline __m128i fieldValues(__m128i d) {
    // Word d0 + 256 d1 times 2561 keeps 10 d0 + d1 in its high byte; d2 + 256 sep times 256 keeps d2.
    const __m128i pairs = _mm_srli_epi16(_mm_mullo_epi16(d, _mm_set1_epi32(0x01000A01)), 8);
    return _mm_madd_epi16(pairs, _mm_set1_epi32(0x0001000A));
}
#endif

// The exact rule field by field, for a group holding anything but right-aligned values to 255.
ParseStatus parseEach(const char* p, std::size_t n, uint8_t* out, uint32_t& sum) {
    for (std::size_t i = 0; i < n; ++i) {
        const ParseStatus s = parseField(p + 4 * i, out[i]);
        if (s != ParseStatus::Ok) return s;
        sum += out[i];
    }
    return ParseStatus::Ok;
}

#ifdef VANTIX_SSE2
// What converted groups must show: no line break, every field right-aligned, none above 255.
struct GroupChecks {
    __m128i newlines = _mm_setzero_si128();
    __m128i largest = _mm_setzero_si128();
    uint32_t misaligned = 0;

    bool passed() const {
        return (misaligned & 0x1111u) == 0 && _mm_movemask_epi8(newlines) == 0 &&
               _mm_movemask_epi8(_mm_cmpgt_epi16(largest, _mm_set1_epi16(255))) == 0;
    }
};

// The four values of the group at p as 16-bit words in the low half, checks folded in.
inline __m128i groupWords(const char* p, GroupChecks& checks) {
    const __m128i x = load(p);
    const Group g = classify(x);
    checks.misaligned |= ~rightAligned(g.digitMask, g.spaceMask);
    checks.newlines = _mm_or_si128(checks.newlines, _mm_cmpeq_epi8(x, _mm_set1_epi8('\n')));
    return _mm_packs_epi32(fieldValues(g.digits), _mm_setzero_si128());
}

// Convert n >= 4 fields, all 4n bytes readable, adding their sum to total; false (total unchanged)
// when one is not a right-aligned value to 255 or a line break shows.
bool convertFields(const char* p, std::size_t n, uint8_t* out, __m128i& total) {
    const __m128i zero = _mm_setzero_si128();
    GroupChecks checks;
    __m128i sums = zero;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128i words =
            _mm_unpacklo_epi64(groupWords(p + 4 * i, checks), groupWords(p + 4 * i + 16, checks));
        checks.largest = _mm_max_epi16(checks.largest, words);
        const __m128i bytes = _mm_packus_epi16(words, zero);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), bytes);
        sums = _mm_add_epi64(sums, _mm_sad_epu8(bytes, zero));
    }
    if (i + 4 <= n) {
        const __m128i words = groupWords(p + 4 * i, checks);
        checks.largest = _mm_max_epi16(checks.largest, words);
        const __m128i bytes = _mm_packus_epi16(words, zero);
        const auto four = static_cast<uint32_t>(_mm_cvtsi128_si32(bytes));
        std::memcpy(out + i, &four, sizeof four);
        sums = _mm_add_epi64(sums, _mm_sad_epu8(bytes, zero));
        i += 4;
    }
    // One to three fields left: the group ending with the last field, summing only those left.
    if (i < n) {
        const __m128i words = groupWords(p + 4 * n - 16, checks);
        checks.largest = _mm_max_epi16(checks.largest, words);
        const auto four = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(words, zero)));
        std::memcpy(out + n - 4, &four, sizeof four);
        const uint32_t fresh = four >> (8 * (4 - (n - i)));
        sums = _mm_add_epi64(sums, _mm_sad_epu8(_mm_cvtsi32_si128(static_cast<int>(fresh)), zero));
    }
    if (!checks.passed()) return false;
    total = _mm_add_epi64(total, sums);
    return true;
}

// The two 64-bit lanes' total, modulo 2^32 as the sum is kept.
inline uint32_t laneSum(__m128i total) {
    return static_cast<uint32_t>(_mm_cvtsi128_si32(total)) +
           static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(total, total)));
}
#endif

#ifdef VANTIX_SSE2
// The length with its line break of a regular line at p, or 0: n fields with separators, then
// "\n" or "\r\n" that does not end the text (a separator '\r' before "\n" would be stripped).
inline std::size_t regularLength(const char* p, const char* end, std::size_t n) {
    const std::size_t fields = 4 * n;
    const auto left = static_cast<std::size_t>(end - p);
    if (left > fields + 1 && p[fields] == '\n' && p[fields - 1] != '\r') return fields + 1;
    if (left > fields + 2 && p[fields] == '\r' && p[fields + 1] == '\n') return fields + 2;
    return 0;
}
#endif

}  // namespace

std::size_t convertRegularLines(const char*& p, const char* end, std::size_t n, uint8_t*& out,
                                uint32_t& sum) {
#ifdef VANTIX_SSE2
    if (n < 4 || !simdEnabled()) return 0;
    __m128i total = _mm_setzero_si128();
    std::size_t lines = 0;
    for (;;) {
        const std::size_t length = regularLength(p, end, n);
        if (length == 0 || !convertFields(p, n, out, total)) break;
        p += length;
        out += n;
        ++lines;
    }
    sum += laneSum(total);
    return lines;
#else
    // Without the vector path every line goes through the exact rule.
    (void)p, (void)end, (void)n, (void)out, (void)sum;
    return 0;
#endif
}

ParseStatus parseField(const char* f, uint8_t& value) {
    unsigned v = 0;
    int digits = 0;
    for (int i = 0; i < 3; ++i) {
        const char c = f[i];
        if (c == ' ') continue;
        if (c < '0' || c > '9') return ParseStatus::NotANumber;
        v = v * 10 + static_cast<unsigned>(c - '0');
        ++digits;
    }
    if (digits == 0) return ParseStatus::NotANumber;
    if (v > 255) return ParseStatus::ValueTooLarge;
    value = static_cast<uint8_t>(v);
    return ParseStatus::Ok;
}

ParseStatus parseFields(const char* p, std::size_t n, uint8_t* out, uint32_t& sum) {
#ifdef VANTIX_SSE2
    if (!simdEnabled()) return parseEach(p, n, out, sum);
    __m128i total = _mm_setzero_si128();
    for (std::size_t i = 0; i < n; i += 8) {
        const std::size_t k = std::min<std::size_t>(8, n - i);
        if (k >= 4 && convertFields(p + 4 * i, k, out + i, total)) continue;
        const ParseStatus s = parseEach(p + 4 * i, k, out + i, sum);
        if (s != ParseStatus::Ok) return s;
    }
    sum += laneSum(total);
    return ParseStatus::Ok;
#else
    return parseEach(p, n, out, sum);
#endif
}

}  // namespace vantix::wire
