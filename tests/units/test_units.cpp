// SPDX-License-Identifier: MIT
// The units module, and the session's and the virtual instrument's parsers on the shared tables.
#include <gtest/gtest.h>

#include "session/Choices.h"
#include "tests/units/UnitCases.h"
#include "units/Units.h"
#include "virtual/Options.h"

namespace vantix::test {
namespace {

TEST(Units, EveryTimeParserReadsTheTable) {
    for (const auto& [text, ns] : kTimeCases) {
        EXPECT_EQ(units::parseTimeNs(text), ns) << text;
        // The session takes periods, never zero; the table has none.
        EXPECT_EQ(session::parsePeriodNs(text), ns) << text;
        const auto duration = virt::parseDuration(text);
        EXPECT_EQ(duration ? std::optional<int64_t>(duration->count()) : std::nullopt, ns) << text;
    }
    EXPECT_EQ(units::parseTimeNs("0ns"), 0);
    EXPECT_EQ(session::parsePeriodNs("0ns"), std::nullopt);
}

TEST(Units, RatesReadTheTable) {
    for (const auto& [text, hz] : kRateCases) EXPECT_EQ(units::parseFrequencyHz(text), hz) << text;
}

TEST(Units, TextsAreExactAndReadBack) {
    const std::pair<uint64_t, const char*> rates[] = {
        {200'000'000, "200 MHz"},      {400'000, "400 kHz"},     {40, "40 Hz"},
        {333'333'333, "333333333 Hz"}, {2'000'000'000, "2 GHz"}, {0, "0 Hz"}};
    for (auto [hz, text] : rates) {
        EXPECT_EQ(units::frequencyText(hz), text);
        EXPECT_EQ(units::parseFrequencyHz(units::frequencyText(hz)), hz) << text;
    }
    const std::pair<int64_t, const char*> times[] = {
        {5, "5 ns"}, {1000, "1 us"}, {25'000'000, "25 ms"}, {1'000'000'000, "1000 ms"}, {1500, "1500 ns"}};
    for (auto [ns, text] : times) {
        EXPECT_EQ(units::timeText(ns), text);
        EXPECT_EQ(units::parseTimeNs(units::timeText(ns)), ns) << text;
    }
}

TEST(Units, MeasuredValuesKeepSixDigits) {
    const std::pair<double, const char*> times[] = {
        {8.6805e-6, "8.6805 µs"}, {5e-9, "5 ns"}, {0.25, "250 ms"}, {2.5, "2.5 s"}, {1e-12, "0.001 ns"}};
    for (auto [t, text] : times) EXPECT_EQ(units::secondsText(t), text);
    const std::pair<double, const char*> rates[] = {{115200, "115.2 kHz"}, {2e8, "200 MHz"}, {50, "50 Hz"}};
    for (auto [f, text] : rates) EXPECT_EQ(units::hertzText(f), text);
    // What the viewer shows, the command line and the virtual instrument read.
    EXPECT_EQ(units::parseTimeNs(units::secondsText(8.5e-6)), 8500);
    EXPECT_EQ(units::parseFrequencyHz(units::hertzText(2.5e6)), 2'500'000u);
}

// A scale reads in the largest unit not above its length, every label with the same decimals.
TEST(Units, ScalesReadInOneUnit) {
    const std::pair<double, int> lengths[] = {{3.2e-3, -3}, {1e-3, -3},  {999e-6, -6},
                                              {2.5, 0},     {4e-10, -9}, {0, -9}};
    for (auto [seconds, exponent] : lengths)
        EXPECT_EQ(units::scaleUnitExponent(seconds), exponent) << seconds;
    EXPECT_EQ(units::scaleText(0.5e-3, -3, 1), "0.5 ms");
    EXPECT_EQ(units::scaleText(3e-3, -3, 1), "3.0 ms");
    EXPECT_EQ(units::scaleText(250e-9, -6, 2), "0.25 µs");
    EXPECT_EQ(units::scaleText(1.23465, 0, 5), "1.23465 s");
    EXPECT_EQ(units::scaleText(-1e-15, -3, 1), "0.0 ms");
}

}  // namespace
}  // namespace vantix::test
