// SPDX-License-Identifier: MIT
// The vector and scalar conversions give the same bytes on random input: the capture readout's
// word-to-sample conversion, the generator's pattern packing and the circuit file's field parser.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "lib/wire/FieldParse.h"
#include "lib/wire/Pattern.h"
#include "lib/wire/Readout.h"
#include "lib/wire/Simd.h"

namespace vantix::test {
namespace {

// Runs f once on the vector paths and once on the scalar paths; returns {vector, scalar}.
template <typename F>
auto bothPaths(F&& f) {
    // The switch is global, so f must build its result from unchanged input each time: a random
    // draw inside f would give the two runs different data. It ends switched on, which the
    // following tests rely on.
    wire::setSimdEnabled(true);
    auto vector = f();
    wire::setSimdEnabled(false);
    auto scalar = f();
    wire::setSimdEnabled(true);
    return std::pair{vector, scalar};
}

// If the vector paths were missing from a build meant to have them, the comparisons below would
// set scalar against scalar and pass. This test makes that visible.
TEST(SimdPaths, BuildHasVectorPaths) {
#ifdef VANTIX_SSE2
    EXPECT_TRUE(wire::simdEnabled());
#else
    GTEST_SKIP() << "built without the vector paths";
#endif
}

TEST(SimdPaths, CaptureConversionAgrees) {
    std::mt19937 rng(7);
    std::vector<uint32_t> words(wire::kWordPositions);
    for (auto& w : words) w = rng();
    const uint32_t statuses[] = {0x00, 0x40, 0x04, 0x44, 0x10, 0x18};
    // Several counts, such as 9, 17 and 1023, are not multiples of 8 and leave a remainder after
    // whole vector blocks. 262014 is 2^18 − 130, the largest deep trimmed capture.
    const int32_t counts[] = {8, 9, 17, 1023, 32639, 40000, 131072, 262014};
    int compared = 0;
    for (int packing = 0; packing < 4; ++packing) {
        // Bit 0 of the packing number is trim and bit 1 is deep, so 0 to 3 covers each
        // combination.
        const bool trim = packing & 1, deep = packing & 2;
        // Each flag halves the channels a capture can hold: 32 with none, 16 with one, 8 with
        // both.
        const int32_t maxN = trim && deep ? 8 : (trim || deep ? 16 : 32);
        for (const int32_t n : {1, 3, maxN / 2, maxN}) {
            for (const uint32_t status : statuses) {
                // Drawn from a generator with a fixed seed, so each build compares the same set of
                // cases.
                const int32_t d = counts[rng() % std::size(counts)];
                const auto setup =
                    wire::planReadout(8, 0x20000, status, "200MHz 8ch 256Kbit", 9, n, d, trim, deep);
                // Combinations the planner refuses have nothing to convert. There are 4 · 4 · 6 =
                // 96 in all, and the check at the end demands that more than 60 were really
                // compared.
                if (!setup.ok) continue;
                SCOPED_TRACE("packing " + std::to_string(packing) + " N " + std::to_string(n) + " D " +
                             std::to_string(d) + " status " + std::to_string(status));
                const auto [vector, scalar] = bothPaths([&] {
                    // The filler byte makes stray writes visible: if one path writes past the
                    // samples or stops short, the two buffers differ there.
                    std::vector<uint8_t> slot(wire::kSlotChannels * size_t{wire::kSlotStride}, 0x5A);
                    wire::convertCapture(setup.conversion, words.data(), slot.data());
                    return slot;
                });
                // A plain truth check, so a mismatch prints the trace and not the contents of two
                // large buffers.
                ASSERT_TRUE(vector == scalar);
                ++compared;
            }
        }
    }
    EXPECT_GT(compared, 60);
}

TEST(SimdPaths, PatternPackingAgrees) {
    std::mt19937 rng(11);
    std::vector<uint8_t> slot(wire::kPatternSlotChannels * size_t{wire::kPatternSlotSamples});
    // About a third of the bytes are zero and the rest take arbitrary values, because any non-zero
    // byte counts as a high level and not just 0xFF.
    for (auto& b : slot) b = rng() % 3 == 0 ? 0 : static_cast<uint8_t>(rng());
    for (const int32_t channels : {1, 2, 5, 8, 9, 16, 24, 32}) {
        // Wide combinations run far past one word: 32 channels with K = 32 describe 1024 bits, of
        // which a word keeps 32. Both paths must drop the same ones.
        for (const int32_t k : {1, 2, 4, 8, 32}) {
            // 1000 to 1063 words leave varying remainders, and the start below, 0 to 99, is mostly
            // unaligned. The highest sample read is 99 + 1063 · 32 − 1 = 34114.
            const int32_t count = 1000 + static_cast<int32_t>(rng() % 64);
            const int32_t s0 = static_cast<int32_t>(rng() % 100);
            SCOPED_TRACE("channels " + std::to_string(channels) + " K " + std::to_string(k));
            const auto [vector, scalar] = bothPaths([&] {
                std::vector<uint32_t> words(count);
                wire::packPatternWords(slot.data(), channels, s0, k, count, words.data());
                return words;
            });
            ASSERT_TRUE(vector == scalar);
        }
    }
}

// Field text of lines of n fields: a first quarter of regular lines (right-aligned values to
// 255), then values to 299, some left-aligned, a few with a letter.
std::string randomFields(std::mt19937& rng, std::size_t lines, std::size_t n) {
    std::string text;
    for (std::size_t l = 0; l < lines; ++l) {
        // With the 200 lines used below, the first 50 are regular; the minimum run length checked
        // at the end of the test rests on this.
        const bool regular = l < lines / 4;
        for (std::size_t i = 0; i < n; ++i) {
            // Three characters, the comma and the terminating zero.
            char f[5];
            const unsigned v = rng() % (regular ? 256 : 300);
            // The value 7 becomes "  7," or, left-aligned, "7  ,". The width stays at four
            // characters either way, so the fields keep their places.
            std::snprintf(f, sizeof f, !regular && rng() % 8 == 0 ? "%-3u," : "%3u,", v);
            // The letter replaces one of the first three characters, never the comma.
            if (!regular && rng() % 97 == 0) f[rng() % 3] = 'x';
            text.append(f, 4);
        }
        text += rng() % 2 ? "\r\n" : "\n";
    }
    return text;
}

TEST(SimdPaths, FieldParsingAgrees) {
    std::mt19937 rng(13);
    for (const std::size_t n : {1, 4, 7, 8, 16, 33}) {
        const std::string text = randomFields(rng, 200, n);
        SCOPED_TRACE("fields " + std::to_string(n));
        // Line by line: the status, and the values and sum of every accepted line.
        const auto [vector, scalar] = bothPaths([&] {
            std::vector<std::tuple<int, std::vector<uint8_t>, uint32_t>> lines;
            // Stops once fewer than 4n bytes are left. After the last line p equals the end of the
            // text, so the condition fails there.
            for (const char* p = text.data(); p + 4 * n <= text.data() + text.size();) {
                std::vector<uint8_t> out(n);
                uint32_t sum = 0;
                const auto status = wire::parseFields(p, n, out.data(), sum);
                // For a rejected line only the status has to agree. The paths may give up at
                // different points, so partial values and sums are discarded before comparing.
                if (status != wire::ParseStatus::Ok) out.clear(), sum = 0;
                lines.emplace_back(static_cast<int>(status), out, sum);
                // Each line ends in a newline, so the search always succeeds, and this also steps
                // over a carriage return or a bad field.
                p = static_cast<const char*>(std::memchr(p, '\n', text.data() + text.size() - p)) + 1;
            }
            return lines;
        });
        ASSERT_EQ(vector, scalar);

        // The run of regular lines the vector path converts at once holds the exact rule's values.
        wire::setSimdEnabled(true);
        const char* p = text.data();
        // The text size is a generous upper bound, as each output byte comes from four characters.
        std::vector<uint8_t> runOut(text.size());
        uint8_t* o = runOut.data();
        uint32_t runSum = 0;
        const std::size_t run = wire::convertRegularLines(p, text.data() + text.size(), n, o, runSum);
        std::vector<uint8_t> exact;
        uint32_t exactSum = 0;
        for (std::size_t l = 0; l < run; ++l) {
            // Each line taken in the run must also be one that the scalar parser accepts,
            // otherwise the fast path would let a bad line through.
            ASSERT_EQ(std::get<0>(scalar[l]), 0);
            exact.insert(exact.end(), std::get<1>(scalar[l]).begin(), std::get<1>(scalar[l]).end());
            exactSum += std::get<2>(scalar[l]);
        }
        // The conversion moves o past the last byte it wrote, and the vector is cut to that length
        // before the comparison.
        runOut.resize(static_cast<std::size_t>(o - runOut.data()));
        EXPECT_EQ(runOut, exact);
        EXPECT_EQ(runSum, exactSum);
#ifdef VANTIX_SSE2
        if (n >= 4) {
            // 50 is the regular quarter of the 200 lines. The run may be longer if the lines after
            // it happen to be regular too; lines of one field carry no such demand.
            EXPECT_GE(run, 50u) << "the regular lines at the start were not converted at once";
        }
#endif
    }
}

}  // namespace
}  // namespace vantix::test
