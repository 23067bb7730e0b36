// SPDX-License-Identifier: MIT
// The catalogue must keep reaching every path of the module query, readout and upload.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <utility>

#include "circuits/Catalogue.h"

namespace vantix::circuits {
namespace {

using virt::ModuleSpec;

// Checks that the circuit catalogue, taken as a whole, exercises the module query, the readout and
// the upload. Small helpers turn a module's raw codes into channel and data counts and give 0 for
// codes they do not cover, so a test can read 0 as a refused module. The first test holds each
// module to limits and to what the circuit's name promises, the second collects what the circuits
// reach together and compares it with exact sets, and the third looks for analyzer and generator
// pairs. The tests only read the catalogue, so they can run in any order.
int channelsOf(const ModuleSpec& m) {
    if (m.channelCode == 3) return 8;
    if (m.channelCode == 4) return 16;
    return m.channelCode == 5 && m.kind == kKindAnalyzer ? 32 : 0;
}

// The data count the module query derives, or 0 when it would refuse the module.
int dataCountOf(const ModuleSpec& m) {
    // Generators have their own depth codes, and both flags are ignored here: 8, 10 and 15 give
    // 256, 1024 and 32768.
    if (m.kind == kKindGenerator) {
        return m.depthCode == 8 || m.depthCode == 10 || m.depthCode == 15 ? 1 << m.depthCode : 0;
    }
    // Deep modules lose 129 positions and one more when trimmed: code 15 gives 32768 - 129 =
    // 32639, or 32638 with the trim flag, and code 18 gives 262015 or 262014.
    if (m.deepMemoryFlag) {
        return m.depthCode == 15 || m.depthCode == 18 ? (1 << m.depthCode) - 129 - (m.trimFlag ? 1 : 0) : 0;
    }
    // Without the deep flag only the trim costs a position: code 9 gives 512, or 511 when trimmed.
    return m.depthCode >= 9 && m.depthCode <= 11 ? (1 << m.depthCode) - (m.trimFlag ? 1 : 0) : 0;
}

// Both numbers must be 4. A version 4 generator with another revision counts as plain in the
// reachability test.
bool isAddressRange(const ModuleSpec& m) {
    return m.kind == kKindGenerator && m.version == 4 && m.revision == 4;
}

bool has(const std::string& s, const char* part) {
    return s.find(part) != std::string::npos;
}

std::string lower(std::string s) {
    // The unsigned char parameter keeps the argument of tolower non-negative, since a negative
    // value other than EOF is undefined there.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// The newer DeviceType a circuit is loaded on, from its model number.
int newerTypeOf(const std::string& name) {
    // The first number found in the name decides. A name with none of the four gives 0, which
    // matches no type the readout rows test for.
    if (has(name, "310")) return 9;
    if (has(name, "320")) return 6;
    if (has(name, "330")) return 7;
    return has(name, "340") ? 8 : 0;
}

// Returns copies ordered by module number, so front() is the lowest-numbered module of the kind.
// The result is empty when the circuit has none, and callers must rule that out before they use
// front().
std::vector<ModuleSpec> ofKind(const CircuitEntry& e, uint8_t kind) {
    std::vector<ModuleSpec> out;
    for (const auto& m : e.circuit.modules) {
        if (m.kind == kind) out.push_back(m);
    }
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.number < b.number; });
    return out;
}

// The name must be in the catalogue and match in full, upper and lower case included.
const CircuitEntry& entry(const std::string& name) {
    const auto& all = catalogue();
    return *std::find_if(all.begin(), all.end(), [&](const auto& e) { return e.circuit.name == name; });
}

TEST(CatalogueCoverage, EveryModuleIsOneTheLibraryAccepts) {
    for (const auto& e : catalogue()) {
        SCOPED_TRACE(e.circuit.name);
        // Names mix cases, as in 50M16C1K_S and KV-310_66m16ch1k. The fragments searched for below
        // are lower case, so the name has to be too.
        const std::string name = lower(e.circuit.name);
        EXPECT_LE(ofKind(e, kKindAnalyzer).size(), 4u);
        EXPECT_LE(ofKind(e, kKindGenerator).size(), 4u);
        for (const auto& m : e.circuit.modules) {
            SCOPED_TRACE(static_cast<int>(m.number));
            EXPECT_GE(m.number, 1) << "module 0 is the configuration controller";
            // Modules of other kinds are held to the number rule alone; their codes have no
            // meaning for the helpers.
            if (m.kind != kKindAnalyzer && m.kind != kKindGenerator) continue;
            EXPECT_TRUE(m.version == 3 || m.version == 4);
            EXPECT_NE(channelsOf(m), 0);
            EXPECT_NE(dataCountOf(m), 0);
            if (m.kind == kKindGenerator) {
                // dataCountOf() ignores the flags of a generator, so a stray one would go
                // unnoticed without this check.
                EXPECT_FALSE(m.trimFlag || m.deepMemoryFlag);
                continue;
            }
            // Each flag halves the channels allowed: 32 with neither, 16 with one, 8 with both.
            const int packing = int{m.trimFlag} + int{m.deepMemoryFlag};
            EXPECT_LE(channelsOf(m), packing == 2 ? 8 : packing == 1 ? 16 : 32);
            if (m.deepMemoryFlag) {
                // Below module 8 the readout would need more word positions than it holds.
                EXPECT_TRUE(has(name, "kv-330") || has(name, "kv-340"));
                EXPECT_GE(m.number, 8);
                // The name fixes the layout of a deep module. For KV-340_200m8ch32k, "32k" asks
                // for depth code 15 and "8ch" for the trim flag and 8 channels, which makes 32638
                // data.
                EXPECT_EQ(m.depthCode, has(name, "256k") ? 18 : 15);
                EXPECT_TRUE(has(name, "32k") || has(name, "256k"));
                EXPECT_EQ(m.trimFlag, has(name, "8ch"));
                EXPECT_EQ(channelsOf(m), has(name, "8ch") ? 8 : 16);
            }
        }
        const auto analyzers = ofKind(e, kKindAnalyzer);
        if (!has(name, "gen")) {
            // This must be an ASSERT, because front() below is undefined on an empty vector.
            ASSERT_FALSE(analyzers.empty());
            if (has(name, "32k") || has(name, "256k")) {
                EXPECT_TRUE(analyzers.front().deepMemoryFlag);
            }
            // Both spellings are needed, as "ch1k" does not contain "c1k". The lowest-numbered
            // analyzer is the one the name describes: 16 channels and depth code 10, thus 1024
            // before any trim.
            if (has(name, "ch1k") || has(name, "c1k")) {
                EXPECT_EQ(std::pair(channelsOf(analyzers.front()), int{analyzers.front().depthCode}),
                          std::pair(16, 10));
            }
            if (has(name, "ch2k") || has(name, "c2k") || has(name, "z2k")) {
                EXPECT_EQ(std::pair(channelsOf(analyzers.front()), int{analyzers.front().depthCode}),
                          std::pair(8, 11));
            }
        } else {
            const auto gens = ofKind(e, kKindGenerator);
            // A circuit with "gen" in its name may lack an analyzer, but one of its generators
            // must have 8 channels and the full 32768 data.
            EXPECT_TRUE(std::any_of(gens.begin(), gens.end(), [](const auto& g) {
                return channelsOf(g) == 8 && dataCountOf(g) == 32768;
            }));
        }
    }
}

TEST(CatalogueCoverage, CircuitsTogetherReachEveryQueryReadoutAndUploadPath) {
    // Sets drop duplicates, so an exact comparison at the end fails both when a path is no longer
    // reached and when an unexpected value turns up, such as the 0 of a refused module.
    std::set<int> analyzerCounts, generatorCounts, analyzerChannels, generatorChannels, analyzerVersions;
    std::set<std::pair<bool, bool>> packings, finalSeparators;
    std::set<std::tuple<uint8_t, bool, bool>> placements;  // kind, newer group, module number from 8
    std::set<std::string> readoutRows;
    bool addressRange = false, version4Plain = false, otherKind = false;
    for (const auto& e : catalogue()) {
        const bool newer = e.group == Group::Newer;
        const int type = newerTypeOf(e.circuit.name);
        // Pairs the group with the separator, so each group must have a circuit with a final
        // separator and one without.
        finalSeparators.emplace(newer, e.finalSeparator);
        for (const auto& m : e.circuit.modules) {
            const bool high = m.number >= 8;
            if (m.kind != kKindAnalyzer && m.kind != kKindGenerator) {
                otherKind = true;
                continue;
            }
            placements.emplace(m.kind, newer, high);
            if (m.kind == kKindGenerator) {
                generatorCounts.insert(dataCountOf(m));
                generatorChannels.insert(channelsOf(m));
                addressRange |= isAddressRange(m);
                version4Plain |= m.version == 4 && !isAddressRange(m);
                continue;
            }
            analyzerCounts.insert(dataCountOf(m));
            analyzerChannels.insert(channelsOf(m));
            analyzerVersions.insert(m.version);
            packings.emplace(m.trimFlag, m.deepMemoryFlag);
            // A row is recorded only for analyzers from module 8 whose type is known; the deep
            // flag is looked at before the trim flag. Modules below 8 share one row whatever the
            // type.
            if (high && (type == 6 || type == 9)) readoutRows.insert("6/9 from 8");
            if (high && (type == 7 || type == 8)) {
                readoutRows.insert(m.deepMemoryFlag ? (m.trimFlag ? "7/8 deep trim" : "7/8 deep")
                                                    : "7/8 small");
            }
            // newerTypeOf() gives 0 for these two, so they are picked by their full names.
            const bool loadedOnType5 = e.circuit.name == "100M8C8Z2K_D" || e.circuit.name == "TEST-120";
            if (high && loadedOnType5) readoutRows.insert(m.trimFlag ? "5 trim from 8" : "5 from 8");
            if (!high) readoutRows.insert("below 8");
        }
    }
    // Codes 9, 10 and 11 with and without trim give the first six counts, codes 15 and 18 in deep
    // modules the last four.
    EXPECT_EQ(analyzerCounts,
              (std::set<int>{511, 512, 1023, 1024, 2047, 2048, 32638, 32639, 262014, 262015}));
    EXPECT_EQ(generatorCounts, (std::set<int>{256, 1024, 32768}));
    EXPECT_EQ(analyzerChannels, (std::set<int>{8, 16, 32}));
    EXPECT_EQ(generatorChannels, (std::set<int>{8, 16}));
    EXPECT_EQ(analyzerVersions, (std::set<int>{3, 4}));
    // Two flags allow just four combinations, so the size alone proves that each one occurs.
    EXPECT_EQ(packings.size(), 4u);
    EXPECT_EQ(placements.size(), 8u);  // both kinds, both groups, below and from 8 (layouts A and B)
    EXPECT_EQ(finalSeparators.size(), 4u);
    EXPECT_EQ(readoutRows, (std::set<std::string>{"6/9 from 8", "7/8 deep trim", "7/8 deep", "7/8 small",
                                                  "5 trim from 8", "5 from 8", "below 8"}));
    EXPECT_TRUE(addressRange);
    EXPECT_TRUE(version4Plain);
    EXPECT_TRUE(otherKind);
}

TEST(CatalogueCoverage, LoopbackAndStartUpCircuitsOfferBothTabs) {
    for (const auto& e : catalogue()) {
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test.
        if (e.circuit.name.rfind("TEST-", 0) != 0) continue;
        SCOPED_TRACE(e.circuit.name);
        std::set<int> analyzerChannels;
        for (const auto& a : ofKind(e, kKindAnalyzer)) analyzerChannels.insert(channelsOf(a));
        const auto gens = ofKind(e, kKindGenerator);
        // One generator with the channel count of some analyzer is enough. A circuit without
        // generators fails, as any_of is false on an empty range.
        EXPECT_TRUE(std::any_of(gens.begin(), gens.end(),
                                [&](const auto& g) { return analyzerChannels.count(channelsOf(g)) != 0; }));
    }
    for (const char* name : {"50M8C2K_S", "50M16C1K_S", "100M16C1K_S", "100M8C8Z2K_D", "KV-320_100m16ch1k-1X",
                             "TEST-330", "KV-340_200m8ch32k", "KV-310_66m16ch1k"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(ofKind(entry(name), kKindAnalyzer).empty());
        EXPECT_FALSE(ofKind(entry(name), kKindGenerator).empty());
    }
    const auto& kv340 = entry("KV-340_200m8ch32k");
    // Held by value, because the vector it comes from is gone after this statement.
    const ModuleSpec gen = ofKind(kv340, kKindGenerator).front();
    EXPECT_LT(gen.number, 8);
    EXPECT_EQ(channelsOf(gen), 8);
    EXPECT_EQ(dataCountOf(gen), 256);
    EXPECT_FALSE(isAddressRange(gen));
    // The list is sorted, so a lowest number of 8 or more puts all analyzers of this circuit from
    // module 8 on, while the generator sits below.
    EXPECT_GE(ofKind(kv340, kKindAnalyzer).front().number, 8);
}

}  // namespace
}  // namespace vantix::circuits
