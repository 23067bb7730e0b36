// SPDX-License-Identifier: MIT
// Sources as rows of bits: counters and PRBS against plain references, clock edges where exact
// accumulation puts them over a table of frequencies and intervals, replay resampling.
#include <cmath>
#include <random>

#include "pattern/FromRecording.h"
#include "pattern/Timing.h"
#include "tests/pattern/PatternTest.h"

namespace vantix::pattern {
namespace {

using test::built;
using test::request;

uint32_t wordAt(const Pattern& p, int first, int width, int64_t i) {
    uint32_t w = 0;
    for (int c = 0; c < width; ++c) w |= uint32_t{p.rows[first + c][i]} << c;
    return w;
}

TEST(PatternSources, CountersFollowTheirReferences) {
    const Pattern p = built(
        request({"CH1..CH4=counter", "CH5..CH7=gray:25MHz", "CH8..CH8=johnson"}, 10, {8, 256, false, "g"}));
    ASSERT_EQ(p.words, 256);
    uint32_t johnson = 0;  // a shift register fed with its inverted last bit
    for (int64_t i = 0; i < p.words; ++i) {
        EXPECT_EQ(wordAt(p, 0, 4, i), i % 16) << i;
        // Gray by reflection: code(k) of n bits = code(k) of n-1 bits, or the top bit and the mirror.
        const int64_t k = i / 4 % 8;
        const uint32_t reflected[8] = {0, 1, 3, 2, 6, 7, 5, 4};
        EXPECT_EQ(wordAt(p, 4, 3, i), reflected[k]) << i;
        EXPECT_EQ(wordAt(p, 7, 1, i), johnson) << i;
        johnson = (~johnson) & 1u;
    }
    const Pattern j = built(request({"CH1..CH5=johnson"}, 10, {8, 256, false, "g"}));
    uint32_t reg = 0;
    for (int64_t i = 0; i < j.words; ++i) {
        EXPECT_EQ(wordAt(j, 0, 5, i), reg) << i;
        reg = ((reg << 1) | (~reg >> 4 & 1u)) & 0x1F;
    }
}

TEST(PatternSources, PrbsIsTheMaximalSequenceOfItsPolynomial) {
    const struct { int order, tap; } cases[] = {{7, 6}, {9, 5}, {15, 14}, {23, 18}, {31, 28}};
    for (const auto& c : cases) {
        const Pattern p = built(request({"CH1=prbs" + std::to_string(c.order) + ":seed=0x5A"}, 10));
        const auto& b = p.rows[0];
        ASSERT_EQ(b.size(), 32768u);
        for (std::size_t k = c.order; k < b.size(); ++k)
            ASSERT_EQ(b[k], b[k - c.order] ^ b[k - c.tap]) << c.order << " at " << k;
        const std::size_t period = (std::size_t{1} << c.order) - 1;
        if (2 * period > b.size()) continue;
        std::size_t ones = 0;
        for (std::size_t k = 0; k < period; ++k) ones += b[k];
        EXPECT_EQ(ones, (period + 1) / 2) << c.order;  // a maximal sequence holds 2^(n-1) ones
        for (std::size_t k = 0; k < period; ++k) ASSERT_EQ(b[k], b[k + period]) << c.order;
    }
    // The same seed draws the same random words; another seed others.
    const Pattern a = built(request({"CH1..CH8=random:seed=7"}, 10));
    EXPECT_EQ(a.rows, built(request({"CH1..CH8=random:seed=7"}, 10)).rows);
    EXPECT_NE(a.rows, built(request({"CH1..CH8=random:seed=8"}, 10)).rows);
}

// Rising edge k of a clock lies within half an interval of k periods: no drift over the pattern.
TEST(PatternSources, ClockEdgesStayWithinHalfAnIntervalOfTheirExactTimes) {
    const struct {
        const char* hz;
        double frequency;
        int64_t interval;
    } cases[] = {{"1MHz", 1e6, 10},     {"3MHz", 3e6, 10},           {"7MHz", 7e6, 25},
                 {"333kHz", 333e3, 50}, {"12.345MHz", 12.345e6, 10}, {"1234567", 1234567, 100},
                 {"40kHz", 40e3, 500},  {"19MHz", 19e6, 25}};
    for (const auto& c : cases) {
        const Pattern p = built(request({std::string("CH1=clock:") + c.hz}, c.interval));
        const auto& row = p.rows[0];
        int64_t k = 0;
        for (std::size_t i = 1; i < row.size(); ++i) {
            if (!(row[i] && !row[i - 1])) continue;
            ++k;
            const double exact = static_cast<double>(k) * 1e9 / c.frequency;
            ASSERT_LE(std::fabs(static_cast<double>(i) * c.interval - exact), c.interval / 2.0 + 1e-6)
                << c.hz << " at " << c.interval << " ns, edge " << k;
        }
        const double cycles = static_cast<double>(row.size()) * c.interval * c.frequency / 1e9;
        EXPECT_NEAR(static_cast<double>(k), cycles, 1.0) << c.hz;
        EXPECT_LE(std::fabs(p.reports.at(0).worstEdgeNs), c.interval / 2.0) << c.hz;
    }
}

TEST(PatternSources, DutyPhaseAndPulsesLandOnTheirWords) {
    const Pattern p =
        built(request({"CH1=clock:1MHz:25%:90deg", "CH2=pulse:1us:200ns:5us", "CH3=pulse:300ns:50ns"}, 10));
    for (int64_t i = 0; i < 1000; ++i) {
        const int64_t inPeriod = i % 100;
        EXPECT_EQ(p.rows[0][i], inPeriod >= 25 && inPeriod < 50) << i;
        EXPECT_EQ(p.rows[1][i], i % 500 >= 100 && i % 500 < 120) << i;
        EXPECT_EQ(p.rows[2][i], i >= 30 && i < 35) << i;
    }
}

TEST(PatternSources, ReplayResamplesARangeOntoTheInterval) {
    // 5 ns samples: CH1 toggles every 10 samples, CH2 has one 5 ns pulse at sample 33.
    std::vector<uint8_t> data(400);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>((i / 10 % 2) | (i == 33 ? 2 : 0));
    Request q = request({}, 25);
    q.sources.push_back({{2, 3}, Replay{{data.data(), 1, 2, 400, 200'000'000}, 20, 220, {0, 1}}});
    const Pattern p = built(q);
    EXPECT_EQ(p.contentWords, 40);  // 200 samples of 5 ns in words of 25 ns
    for (int64_t j = 0; j < 40; ++j) EXPECT_EQ(p.rows[2][j], (20 + 5 * j) / 10 % 2) << j;
    for (int64_t j = 0; j < p.words; ++j) ASSERT_EQ(p.rows[3][j], 0) << j;  // shorter than a word: lost
    EXPECT_NE(p.reports.at(0).achieved.find("lost"), std::string::npos) << p.reports.at(0).achieved;
    EXPECT_LE(p.reports.at(0).worstEdgeNs, 25);
}

// The plain definition: every edge of the played channel placed on the first word at or after it;
// an edge on the word of the one before it is a level lost.
TEST(PatternSources, ReplayCountsLostLevelsAndTheWorstEdgeAsDefined) {
    std::mt19937 random(5);
    for (int trial = 0; trial < 60; ++trial) {
        std::vector<uint8_t> data;
        while (data.size() < 4000) data.insert(data.end(), 1 + random() % 40, static_cast<uint8_t>(random()));
        const uint64_t rates[] = {200'000'000, 33'000'000, 7'000'000};
        const Recording r{data.data(), 1, 8, static_cast<int64_t>(data.size()), rates[trial % 3]};
        const int64_t t = std::array<int64_t, 4>{10, 50, 250, 500}[trial % 4];
        const int64_t first = random() % 1000, end = first + 1 + random() % 3000;
        const int channel = trial % 8;
        Request q = request({}, t);
        q.sources.push_back({{channel}, Replay{r, first, end, {channel}}});
        const BuildResult b = build(q);
        if (!b.pattern) continue;  // too long at this interval
        const int64_t content = b.pattern->contentWords;
        int64_t lost = 0, last = -1;
        double worst = 0;
        for (int64_t e = first + 1; e < end; ++e) {
            if (((data[e] ^ data[e - 1]) >> channel & 1) == 0) continue;
            const int64_t since = e - first, den = static_cast<int64_t>(r.rateHz) * t;
            const int64_t placed = (since * 1'000'000'000 + den - 1) / den;
            if (placed >= content) break;
            const double exact = static_cast<double>(since) * 1e9 / static_cast<double>(r.rateHz);
            worst = std::max(worst, static_cast<double>(placed * t) - exact);
            if (placed == last) ++lost;
            last = placed;
        }
        const SourceReport& report = b.pattern->reports.at(0);
        EXPECT_NEAR(report.worstEdgeNs, worst, 1e-6) << trial;
        const std::string count = formatCount(lost);
        const std::string lostText = say(Language::English, Say::LevelsLost, {count});
        EXPECT_EQ(report.achieved.ends_with(lostText), lost > 0) << trial << ": " << report.achieved;
    }
}

TEST(PatternSources, ARecordingGoesToCaptureSourcesOrPlaysTheFreeChannels) {
    // 40 channels in 8-byte samples, as a wide file holds them: at 5 ns, CH1 toggles every 10 samples,
    // CH2 has one 5 ns pulse, CH3 is high.
    std::vector<uint8_t> data(400 * 8);
    for (std::size_t i = 0; i < 400; ++i)
        data[i * 8] = static_cast<uint8_t>((i / 10 % 2) | (i == 33 ? 2 : 0) | 4);
    const Recording wide{data.data(), 8, 40, 400, 200'000'000};
    std::vector<Source> named = {test::signal("CH1=capture:20:220")};
    EXPECT_FALSE(giveRecording(named, wide, 0, -1, 8));
    Request q = request({}, 25);
    q.sources = named;
    const Pattern one = built(q);
    for (int64_t j = 0; j < 40; ++j) EXPECT_EQ(one.rows[0][j], (20 + 5 * j) / 10 % 2) << j;
    // CH2's pulse, lost at 25 ns, is not this source's: only its own channels count.
    EXPECT_EQ(one.reports.at(0).achieved.find("lost"), std::string::npos) << one.reports.at(0).achieved;
    // Without a capture source the recording plays on the channels the others leave free, up to the
    // generator's 8.
    std::vector<Source> rest = {test::signal("CH2=const:1")};
    EXPECT_TRUE(giveRecording(rest, wide, 20, 220, 8));
    ASSERT_EQ(rest.size(), 2u);
    EXPECT_EQ(rest[1].channels, (std::vector<int>{0, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(std::get<Replay>(rest[1].kind).fromChannels, rest[1].channels);
    q.sources = rest;
    const Pattern all = built(q);
    EXPECT_EQ(all.rows[0], one.rows[0]);
    EXPECT_EQ(all.rows[2].front(), 1);
    EXPECT_EQ(all.channelMask, 0xFFu);
}

}  // namespace
}  // namespace vantix::pattern
