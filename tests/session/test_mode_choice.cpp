// SPDX-License-Identifier: MIT
// The choice of a circuit mode by how much a capture needs, and the depth table it rests on,
// checked against the circuits the library loads for each model.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

#include "circuits/Catalogue.h"
#include "common/protocol/Modes.h"
#include "lib/wire/CircuitFile.h"
#include "session/ModeChoice.h"

namespace vantix::session {
namespace {

TEST(ModeChoice, DepthTableMatchesEveryModelsCircuits) {
    // The first analyzer (lowest module number) of the circuit file the library loads for the mode.
    for (int32_t type = 0; type <= 12; ++type) {
        for (const ModeDepth& m : modeDepths(type)) {
            SCOPED_TRACE(std::to_string(type) + " " + std::string(m.mode));
            const auto base = wire::circuitBaseName(m.mode, type);
            ASSERT_TRUE(base && !base->empty());
            const auto& all = circuits::catalogue();
            const auto entry =
                std::find_if(all.begin(), all.end(), [&](const auto& e) { return e.circuit.name == *base; });
            ASSERT_NE(entry, all.end());
            const virt::ModuleSpec* first = nullptr;
            for (const auto& module : entry->circuit.modules) {
                if (module.kind == circuits::kKindAnalyzer && (!first || module.number < first->number))
                    first = &module;
            }
            ASSERT_NE(first, nullptr);
            const int64_t samples = (int64_t{1} << first->depthCode) - (first->deepMemoryFlag ? 129 : 0) -
                                    (first->trimFlag ? 1 : 0);
            EXPECT_EQ(m.channels, 1 << first->channelCode);  // codes 3, 4, 5: 8, 16, 32 channels
            EXPECT_EQ(m.samples, samples);
        }
    }
    // Every sampling mode the library has a circuit for on a model is in the table.
    for (int32_t type = 1; type <= 9; ++type) {
        for (const auto& mode : modes::kModes) {
            const bool sampling = mode.name.find("MHz") != std::string_view::npos;
            const auto base = wire::circuitBaseName(mode.name, type);
            const auto depths = modeDepths(type);
            const bool listed = std::any_of(depths.begin(), depths.end(),
                                            [&](const ModeDepth& m) { return m.mode == mode.name; });
            EXPECT_EQ(listed, sampling && base && !base->empty()) << type << " " << mode.name;
        }
    }
}

TEST(ModeChoice, PicksTheModeThatHoldsTheNeed) {
    struct Case {
        int32_t type;
        CaptureNeed need;
        int64_t periodNs;
        std::string_view preferred;
        std::string_view expected;  // empty: none holds it
    };
    const std::array<Case, 15> cases = {{
        // KV-340: the start-up mode while it holds, then the shallowest deeper one.
        {8, {1, 1000}, 5, "200MHz 8ch 32Kbit", "200MHz 8ch 32Kbit"},
        {8, {1, 32638}, 5, "200MHz 8ch 32Kbit", "200MHz 8ch 32Kbit"},
        {8, {1, 32639}, 5, "200MHz 8ch 32Kbit", "200MHz 8ch 256Kbit"},
        {8, {1, 262014}, 5, "", "200MHz 8ch 256Kbit"},
        {8, {1, 262144}, 5, "", ""},
        // Sixteen channels sample at 10 ns at the finest.
        {8, {16, 1000}, 5, "", ""},
        {8, {16, 1000}, 10, "", "100MHz 16ch 32Kbit"},
        {8, {16, 1000}, 25, "", "50MHz 16ch 1Kbit"},
        {8, {9, 100000}, 10, "", "100MHz 16ch 256Kbit"},
        {7, {1, 2000}, 5, "", "200MHz 8ch 32Kbit"},
        // The smaller models.
        {6, {1, 2000}, 10, "100MHz 16ch 1Kbit", "100MHz 8ch 2Kbit"},
        {6, {1, 2049}, 10, "", ""},
        {9, {1, 1024}, 15, "", "66.6MHz 16ch 1Kbit"},
        {1, {1, 2048}, 20, "", "50MHz 8ch 2Kbit"},
        {12, {1, 1}, 500, "", ""},
    }};
    for (const auto& c : cases) {
        const auto chosen = chooseMode(c.type, c.need, c.periodNs, c.preferred);
        EXPECT_EQ(chosen ? chosen->mode : "", c.expected)
            << "type " << c.type << ", " << c.need.channels << " ch, " << c.need.samples << " at "
            << c.periodNs << " ns";
    }
    const auto deepest = deepestMode(8, 16, 10);
    ASSERT_TRUE(deepest);
    EXPECT_EQ(deepest->mode, "100MHz 16ch 256Kbit");
    EXPECT_EQ(deepest->samples, 262015);
    EXPECT_FALSE(deepestMode(8, 17, 10));
}

TEST(ModeChoice, FinestIntervalThatHoldsATime) {
    constexpr std::array<int64_t, 7> kNs = {5, 10, 25, 50, 100, 250, 500};
    struct Case {
        int32_t type;
        int channels;
        int64_t timeNs;
        std::string_view only;
        int expected;  // index into kNs; -1 for none
    };
    const std::array<Case, 8> cases = {{
        {8, 1, 1'000'000, "", 0},                   // 200,000 samples at 5 ns: the 256K mode
        {8, 1, 1'310'070, "", 0},                   // 262,014 samples exactly
        {8, 1, 1'310'071, "", 1},                   // one more: 10 ns
        {8, 16, 1'000'000, "", 1},                  // sixteen channels from 10 ns
        {8, 1, 1'000'000, "200MHz 8ch 32Kbit", 3},  // 20,000 of its 32,638 samples at 50 ns
        {8, 1, 200'000'000, "", -1},                // 131 ms is the most at 500 ns
        {6, 1, 10'000, "", 1},                      // 1000 samples at 10 ns
        {12, 1, 1000, "", -1},
    }};
    for (const auto& c : cases) {
        const auto index = finestIntervalFor(c.type, c.channels, c.timeNs, kNs, c.only);
        EXPECT_EQ(index.value_or(-1), c.expected) << "type " << c.type << ", " << c.timeNs << " ns";
    }
}

}  // namespace
}  // namespace vantix::session
