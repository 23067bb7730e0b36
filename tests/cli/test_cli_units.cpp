// SPDX-License-Identifier: MIT
// The command line's --time and --clock-rate and the sigrok reader's sample rates on the table
// every parser of units shares.
#include <gtest/gtest.h>

#include "cli/Options.h"
#include "export/SigrokSessionReader.h"
#include "tests/units/UnitCases.h"

namespace vantix::test {
namespace {

TEST(CliUnits, TimesAndRatesReadTheSharedTable) {
    for (const auto& [text, ns] : kTimeCases) EXPECT_EQ(cli::parseTimeNs(text), ns) << text;
    for (const auto& [text, hz] : kRateCases) EXPECT_EQ(exporter::parseSampleRate(text), hz) << text;
}

}  // namespace
}  // namespace vantix::test
