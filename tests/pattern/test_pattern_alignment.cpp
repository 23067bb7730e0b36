// SPDX-License-Identifier: MIT
// The loopback alignment against the plain search (every word tried, every sample compared), on
// captures that match at a rotation, captures with one wrong sample, periodic patterns whose
// phase is not unique, and captures shorter than a period.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "bench/reference/PlainAlignment.h"
#include "pattern/Alignment.h"

namespace {

using vantix::pattern::align;
using vantix::pattern::Alignment;

using vantix::reference::plainAlignment;

TEST(Alignment, AgreesWithThePlainSearch) {
    std::mt19937 random(7);
    struct Case {
        std::size_t words;
        std::size_t samples;
        uint32_t values;     // distinct sample values: 2 makes repeats and near-matches common
        std::size_t period;  // 0: random words; else the pattern repeats every `period` words
    };
    const Case cases[] = {{1, 5, 2, 0},    {7, 7, 2, 0},     {7, 30, 2, 0},   {16, 100, 2, 4},
                          {64, 300, 2, 0}, {64, 20, 2, 0},   {50, 200, 3, 0}, {12, 12, 2, 3},
                          {33, 99, 4, 11}, {128, 1000, 2, 0}};
    for (const Case& c : cases) {
        for (int round = 0; round < 40; ++round) {
            std::vector<uint32_t> pattern(c.words);
            for (std::size_t j = 0; j < c.words; ++j)
                pattern[j] = c.period && j >= c.period ? pattern[j - c.period] : random() % c.values;
            const std::size_t phase = random() % c.words;
            std::vector<uint32_t> capture(c.samples);
            for (std::size_t i = 0; i < c.samples; ++i) capture[i] = pattern[(i + phase) % c.words];
            // Half the rounds carry one wrong sample somewhere.
            if (round % 2) capture[random() % c.samples] ^= 1u;
            const Alignment want = plainAlignment(pattern, capture);
            const Alignment got = align(pattern, capture);
            SCOPED_TRACE(testing::Message()
                         << c.words << " words, " << c.samples << " samples, round " << round);
            EXPECT_EQ(got.phase.has_value(), want.phase.has_value());
            EXPECT_EQ(got.matched, want.matched);
            if (want.phase) {
                // A periodic pattern matches at several phases: any of them reads the same.
                for (std::size_t i = 0; i < c.samples; ++i)
                    ASSERT_EQ(capture[i], pattern[(i + *got.phase) % c.words]);
            } else {
                EXPECT_EQ(got.bestPhase, want.bestPhase);
            }
        }
    }
}

TEST(Alignment, EmptyCaptureMatchesAtWordZero) {
    const std::vector<uint32_t> pattern{1, 2, 3};
    EXPECT_EQ(align(pattern, {}).phase, 0u);
}

}  // namespace
