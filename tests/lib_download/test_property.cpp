// SPDX-License-Identifier: MIT
// CheckProperty through the scripted kit: reads, both layouts, slots, tables and error records.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <vector>

#include "common/VantixLibIF.h"
#include "lib/wire/PropertyWord.h"
#include "tests/support/ScriptedKit.h"

namespace vantix::test {
namespace {

// Layout A word: kind, version, codes placed by kind, flags.
uint32_t wordA(uint32_t kind, uint32_t version, uint32_t channelCode, uint32_t depthCode, bool deep = false,
               bool trim = false, uint32_t revision = 0) {
    // The depth code takes the low four bits and the channel code the next four, so a depth code
    // of 16 or more would run into the channel code. Example: channel code 3 and depth code 10
    // give 0x3A.
    const uint32_t codes = depthCode | (channelCode << 4);
    // Kind 1 gets the code byte in bits 24..31 and other kinds in bits 16..23; the byte not used
    // stays zero. Example: wordA(1, 3, 3, 10, false, true, 2) is 0x3A001328.
    return (deep ? 4u : 0u) | (trim ? 8u : 0u) | (revision << 4) | (version << 8) | (kind << 12) |
           (kind == 1 ? codes << 24 : codes << 16);
}
// Layout B word.
uint32_t wordB(uint32_t kind, uint32_t version, uint32_t channelCode, uint32_t depthCode, bool deep = false,
               bool trim = false, uint32_t revision = 0) {
    // The depth code has a whole byte here, so code 18 fits, which it would not in layout A.
    // Example: wordB(1, 4, 5, 18, true, false, 3) is 0x15124043.
    return revision | (version << 4) | (deep ? 1u << 14 : 0u) | (trim ? 1u << 15 : 0u) | (depthCode << 16) |
           (channelCode << 24) | (kind << 28);
}

// A value no test expects as a result, so an entry the call left alone can be told from one it set
// to 0.
constexpr int32_t kUnset = -7;

class PropertyTest : public testing::Test {
protected:
    void SetUp() override {
        // The top four bits of a request select the module and the low twelve the command. Each
        // request is recorded before the reply is chosen, so failed reads are counted too.
        kit.replier = [this](uint16_t request, std::span<uint8_t> reply) {
            const int module = request >> 12;
            const int code = request & 0x0FFF;
            reads.push_back({module, code, static_cast<int>(reply.size())});
            const auto it = words.find(module);
            if (it == words.end()) return failSilent ? -1 : 0;
            // Command 48 carries the property word in its second four bytes. The first four hold a
            // marker, so code that takes the wrong half gets a word no test has set.
            const std::array<uint32_t, 2> reply48{0xDEAD0001u, it->second};
            // The copy is limited to the size of the caller's buffer, so a short read request
            // cannot make the script write past its end.
            if (code == 48) std::memcpy(reply.data(), reply48.data(), std::min<std::size_t>(8, reply.size()));
            if (code == 50) std::memcpy(reply.data(), &it->second, std::min<std::size_t>(4, reply.size()));
            return static_cast<int>(reply.size());
        };
        int32_t type = 0;
        // The replier is already in place and reads is not cleared afterwards, so a request that
        // reached it during opening would upset the count of 16 expected below.
        ASSERT_EQ(OpenUSB(&type), VANTIX_OK);
        table.fill(kUnset);
        counts.fill(kUnset);
        // Filled with a nonzero pattern, so a property that reads 0 after the call must have been
        // written by it.
        std::memset(&props, 0xAB, sizeof props);
    }
    int32_t check(int32_t deviceType = 8) {
        return CheckProperty(deviceType, &props, table.data(), counts.data());
    }

    struct Read {
        int module;
        int code;
        int bytes;
    };
    ScriptedKit kit;
    std::map<int, uint32_t> words;  // module number -> property word
    bool failSilent = false;        // modules without a word fail their read instead of replying zeros
    std::vector<Read> reads;
    ModuleProperties props{};
    // Three groups of eight: module numbers from 0, channel counts from 8, data counts from 16. In
    // each group the first four entries are analyzer slots and the last four generator slots, so
    // generator slot 1 uses entries 5, 13 and 21.
    std::array<int32_t, 24> table{};
    // Entry 0 counts the analyzers and entry 1 the generators.
    std::array<int32_t, 2> counts{};
};

TEST_F(PropertyTest, OnlyModule5Answers) {
    words[5] = wordA(1, 3, 3, 10, false, true, 2);
    failSilent = true;  // the other fifteen reads fail and give word 0
    EXPECT_EQ(check(), VANTIX_OK);
    EXPECT_EQ(counts, (std::array<int32_t, 2>{1, 0}));
    EXPECT_EQ(table[0], 5);
    EXPECT_EQ(table[8], 8);
    // Depth code 10 stands for 1024, and the trim flag takes one off.
    EXPECT_EQ(table[16], 1023);
    for (int s = 1; s < 4; ++s) {
        EXPECT_EQ(table[s], kUnset) << "module numbers beyond the count are not written";
        // Once a kind has a module, the channel and data entries of its empty slots are set to 0,
        // although their module numbers stay as they were.
        EXPECT_EQ(table[8 + s], 0);
        EXPECT_EQ(table[16 + s], 0);
    }
    // With no generator at all, the generator half of each group is left alone, zeros included.
    for (int s = 4; s < 8; ++s) {
        EXPECT_EQ(table[s], kUnset);
        EXPECT_EQ(table[8 + s], kUnset);
        EXPECT_EQ(table[16 + s], kUnset);
    }
    // The properties are indexed by module number, unlike the table, which is indexed by slot.
    EXPECT_EQ(props.PropertyWord[5], words[5]);
    EXPECT_EQ(props.Version[5], 3);
    EXPECT_EQ(props.Revision[5], 2);
    EXPECT_EQ(props.Kind[5], 1);
    EXPECT_EQ(props.ChannelCode[5], 3);
    EXPECT_EQ(props.DepthCode[5], 10);
    EXPECT_EQ(props.TrimFlag[5], 1);
    EXPECT_EQ(props.DeepMemoryFlag[5], 0);
    for (int m = 0; m < 16; ++m) {
        if (m == 5) continue;
        // A failed read must still overwrite the 0xAB pattern with zeros.
        EXPECT_EQ(props.PropertyWord[m], 0u);
        EXPECT_EQ(props.Version[m], 0);
        EXPECT_EQ(props.TrimFlag[m], 0);
    }
}

TEST_F(PropertyTest, EveryModuleIsReadOnceInOrderWithItsCommand) {
    words[7] = wordA(2, 4, 4, 15);
    words[9] = wordB(1, 4, 5, 18, true, false, 3);
    EXPECT_EQ(check(7), VANTIX_OK);
    ASSERT_EQ(reads.size(), 16u);
    for (int m = 0; m < 16; ++m) {
        EXPECT_EQ(reads[m].module, m);
        // Type 7 reads modules 8 and up with command 50, whose four-byte reply is the bare word;
        // the lower modules use command 48 with eight bytes.
        EXPECT_EQ(reads[m].code, m >= 8 ? 50 : 48) << m;
        EXPECT_EQ(reads[m].bytes, m >= 8 ? 4 : 8) << m;
    }
    EXPECT_EQ(props.Kind[9], 1);
    EXPECT_EQ(props.Version[9], 4);
    EXPECT_EQ(props.Revision[9], 3);
    EXPECT_EQ(props.DeepMemoryFlag[9], 1);
    EXPECT_EQ(table[0], 9);
    EXPECT_EQ(table[8], 32);
    // A deep analyzer loses 129 from the power of two: 262144 - 129 = 262015.
    EXPECT_EQ(table[16], 262015);
    EXPECT_EQ(table[4], 7);
    EXPECT_EQ(table[12], 16);
    EXPECT_EQ(table[20], 32768);

    // Models outside 6..9 read every module with command 48.
    for (const int32_t type : {5, 10}) {
        // The recorded reads are cleared for each type, so the commands checked belong to that
        // call alone.
        reads.clear();
        check(type);
        for (const Read& r : reads) EXPECT_EQ(r.code, 48) << "type " << type << " module " << r.module;
    }
}

TEST_F(PropertyTest, FiveAnalyzersFillFourSlots) {
    for (const int m : {2, 3, 6, 11, 14}) words[m] = wordA(1, 4, 4, 11);
    words[1] = wordA(2, 4, 3, 8);
    EXPECT_EQ(check(5), VANTIX_OK);
    // Slots fill in module order and the count stops at four, so module 14 gets no slot and the
    // call still succeeds.
    EXPECT_EQ(counts, (std::array<int32_t, 2>{4, 1}));
    EXPECT_EQ(std::vector<int32_t>(table.begin(), table.begin() + 4), (std::vector<int32_t>{2, 3, 6, 11}));
    EXPECT_EQ(table[4], 1);
    EXPECT_EQ(table[12], 8);
    EXPECT_EQ(table[20], 256);
    for (int s = 5; s < 8; ++s) EXPECT_EQ(table[s], kUnset);
}

TEST_F(PropertyTest, PresenceAndKinds) {
    // No Version 3 or 4 anywhere: properties filled, table and counts untouched.
    words[4] = wordA(1, 5, 3, 10);
    EXPECT_EQ(check(), VANTIX_ERR_NO_MODULE);
    EXPECT_EQ(props.Kind[4], 1);
    EXPECT_EQ(props.Version[4], 5);
    EXPECT_EQ(counts, (std::array<int32_t, 2>{kUnset, kUnset}));
    EXPECT_EQ(table[0], kUnset);

    // Version 3 with Kind 0 is present, but there is no analyzer or generator.
    words[4] = wordA(0, 3, 3, 10);
    // Neither array is refilled after the first call, which wrote to neither, so the zero counts
    // come from this call. The table stays unset because no kind has a module.
    EXPECT_EQ(check(), VANTIX_ERR_NO_ANA_GEN);
    EXPECT_EQ(counts, (std::array<int32_t, 2>{0, 0}));
    EXPECT_EQ(table,
              (std::array<int32_t, 24>{kUnset, kUnset, kUnset, kUnset, kUnset, kUnset, kUnset, kUnset,
                                       kUnset, kUnset, kUnset, kUnset, kUnset, kUnset, kUnset, kUnset,
                                       kUnset, kUnset, kUnset, kUnset, kUnset, kUnset, kUnset, kUnset}));
}

TEST_F(PropertyTest, ErrorsLeaveWhatIsWritten) {
    struct Case {
        const char* what;
        std::map<int, uint32_t> words;
        int32_t result;
        std::map<int, int32_t> written;  // table entries that hold a value
        std::vector<int> untouched;      // table entries still unset
    };
    // The entries show the order of writing: module numbers of both kinds, then each analyzer
    // slot's channel count and data count, then the same for generators. In the first case slot 1
    // fails on its channel code, so entry 4 already holds generator module 3 while 9, 17 and 12
    // are still unset. In the generator channel case the analyzer pass is complete, so its empty
    // slots 9, 11 and 17 are already 0.
    const std::vector<Case> cases{
        {"analyzer channel code 6 in slot 1",
         {{1, wordA(1, 4, 3, 9)}, {2, wordA(1, 4, 6, 9)}, {3, wordA(2, 4, 3, 8)}},
         VANTIX_ERR_ANA_CHANNELS,
         {{0, 1}, {1, 2}, {4, 3}, {8, 8}, {16, 512}},
         {9, 17, 10, 18, 12, 20}},
        {"deep analyzer with depth 10",
         {{1, wordA(1, 4, 4, 10, true)}},
         VANTIX_ERR_ANA_DEPTH,
         {{0, 1}, {8, 16}},
         {16, 9, 17}},
        {"plain analyzer with depth 15",
         {{1, wordA(1, 4, 4, 15)}},
         VANTIX_ERR_ANA_DEPTH,
         {{0, 1}, {8, 16}},
         {16}},
        {"generator channel code 5",
         {{1, wordA(1, 4, 3, 9)}, {2, wordA(2, 4, 4, 10)}, {3, wordA(2, 4, 5, 10)}},
         VANTIX_ERR_GEN_CHANNELS,
         {{0, 1}, {4, 2}, {5, 3}, {8, 8}, {16, 512}, {9, 0}, {11, 0}, {17, 0}, {12, 16}, {20, 1024}},
         {13, 21, 14, 22}},
        {"generator depth 9",
         {{2, wordA(2, 4, 4, 9)}},
         VANTIX_ERR_GEN_DEPTH,
         {{4, 2}, {12, 16}},
         {20, 13, 21, 0, 8, 16}},
    };
    for (const Case& c : cases) {
        // The whole map is replaced, so no module is carried over from the case before.
        words = c.words;
        table.fill(kUnset);
        counts.fill(kUnset);
        EXPECT_EQ(check(), c.result) << c.what;
        for (const auto& [entry, value] : c.written)
            EXPECT_EQ(table[entry], value) << c.what << " entry " << entry;
        for (const int entry : c.untouched) EXPECT_EQ(table[entry], kUnset) << c.what << " entry " << entry;
        // The counts are written before any code is checked, so even a failed call leaves no
        // negative kUnset here.
        EXPECT_GE(counts[0], 0) << c.what;
    }
}

TEST(PropertyTables, DataCounts) {
    struct Case {
        int32_t kind;
        bool deep;
        bool trim;
        int32_t depth;
        // Empty when the depth code is not accepted for that kind and deep flag. Otherwise it is 2
        // to the depth code, from which an analyzer loses 129 when deep and 1 when trimmed: 32768
        // - 129 - 1 = 32638. A generator loses nothing.
        std::optional<int32_t> count;
    };
    const std::vector<Case> cases{
        {1, true, true, 15, 32638},
        {1, true, true, 18, 262014},
        {1, true, false, 15, 32639},
        {1, true, false, 18, 262015},
        {1, false, true, 9, 511},
        {1, false, true, 11, 2047},
        {1, false, false, 10, 1024},
        {1, false, false, 11, 2048},
        {1, true, false, 10, std::nullopt},
        {1, false, false, 15, std::nullopt},
        {1, false, false, 8, std::nullopt},
        {2, true, true, 15, 32768},
        {2, false, false, 8, 256},
        {2, true, false, 10, 1024},
        {2, false, false, 18, std::nullopt},
        {2, false, false, 11, std::nullopt},
    };
    for (const Case& c : cases) {
        wire::PropertyFields f;
        f.kind = c.kind;
        f.deepMemoryFlag = c.deep;
        f.trimFlag = c.trim;
        f.depthCode = c.depth;
        EXPECT_EQ(wire::dataCount(f), c.count) << c.kind << " " << c.deep << c.trim << " " << c.depth;
    }
    // The count is 2 to the channel code, but the codes accepted depend on the kind: 5 gives an
    // analyzer 32 channels and is refused for a generator.
    EXPECT_EQ(wire::channelCount(1, 5), 32);
    EXPECT_EQ(wire::channelCount(2, 5), std::nullopt);
    EXPECT_EQ(wire::channelCount(2, 3), 8);
    EXPECT_EQ(wire::channelCount(1, 2), std::nullopt);
}

TEST(PropertyLayouts, UnusedBitsHaveNoEffect) {
    // Layout A: an analyzer ignores bits 16..23 and 0..1, a generator bits 24..31.
    const wire::PropertyFields ana = wire::decodeLayoutA(wordA(1, 4, 4, 10) | 0x00FF0003u);
    // The word is 0x4AFF1403; codes taken from the generator's byte would both come out as 15.
    EXPECT_EQ(ana.channelCode, 4);
    EXPECT_EQ(ana.depthCode, 10);
    EXPECT_FALSE(ana.deepMemoryFlag);
    const wire::PropertyFields gen = wire::decodeLayoutA(wordA(2, 3, 3, 15) | 0xFF000003u);
    EXPECT_EQ(gen.channelCode, 3);
    EXPECT_EQ(gen.depthCode, 15);
    EXPECT_EQ(gen.kind, 2);
    // Layout B: bits 8..13 unused; the depth code has eight bits.
    const wire::PropertyFields b = wire::decodeLayoutB(wordB(2, 4, 4, 0xA8) | 0x3F00u);
    // 0xA8 needs all eight bits; a four-bit mask as in layout A would give 8.
    EXPECT_EQ(b.depthCode, 0xA8);
    EXPECT_EQ(b.kind, 2);
    // The two flags are bits 14 and 15, directly above the unused bits set here, so a mask one bit
    // too wide would show.
    EXPECT_FALSE(b.deepMemoryFlag);
    EXPECT_FALSE(b.trimFlag);
}

}  // namespace
}  // namespace vantix::test
