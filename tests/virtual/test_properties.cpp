// SPDX-License-Identifier: MIT
// Property words: layout A through command 48, layout B through command 50 for modules 8..15 of
// DeviceType 6..9, each decoded here as the property query decodes it.
#include <gtest/gtest.h>

#include <algorithm>

#include "common/protocol/Commands.h"
#include "tests/virtual/KitHost.h"

namespace vantix::virt {
namespace {

using test::KitHost;

// The fields as the property query reads them back from one word.
ModuleSpec decode(uint32_t w, bool layoutB, uint8_t number) {
    // The word does not hold the module number, so the caller supplies it.
    ModuleSpec s;
    s.number = number;
    if (layoutB) {
        s.revision = w & 0xF;
        s.version = (w >> 4) & 0xF;
        s.deepMemoryFlag = (w >> 14) & 1;
        s.trimFlag = (w >> 15) & 1;
        s.depthCode = (w >> 16) & 0xFF;
        s.channelCode = (w >> 24) & 0xF;
        s.kind = (w >> 28) & 0xF;
        return s;
    }
    s.deepMemoryFlag = (w >> 2) & 1;
    s.trimFlag = (w >> 3) & 1;
    s.revision = (w >> 4) & 0xF;
    s.version = (w >> 8) & 0xF;
    s.kind = (w >> 12) & 0xF;
    // In layout A the place of the two codes depends on the kind, so kind must be decoded first.
    // Kind 1 has them in bits 24 to 31, the others in bits 16 to 23: module 2 below, with channel
    // code 5 and depth code 11, has 0x5B as its top byte.
    const int codes = s.kind == 1 ? 24 : 16;
    s.depthCode = (w >> codes) & 0xF;
    s.channelCode = (w >> (codes + 4)) & 0xF;
    return s;
}

void expectSame(const ModuleSpec& got, const ModuleSpec& want) {
    // The number is left out, since decode() only copies it from its caller.
    EXPECT_EQ(got.kind, want.kind);
    EXPECT_EQ(got.version, want.version);
    EXPECT_EQ(got.revision, want.revision);
    EXPECT_EQ(got.channelCode, want.channelCode);
    EXPECT_EQ(got.depthCode, want.depthCode);
    EXPECT_EQ(got.trimFlag, want.trimFlag);
    EXPECT_EQ(got.deepMemoryFlag, want.deepMemoryFlag);
}

// Modules stand on both sides of number 8, so both layouts are used. Depth codes must stay at 15
// or below, because layout A has only four bits for them.
const Circuit kCircuit{
    "KV-340_100m16ch32k",
    {ModuleSpec{2, 1, 4, 2, 5, 11, true, false}, ModuleSpec{3, 2, 3, 1, 4, 10, false, false},
     ModuleSpec{8, 1, 4, 2, 4, 15, false, true}, ModuleSpec{9, 2, 4, 4, 3, 15, false, false},
     ModuleSpec{14, 3, 3, 0, 0, 0, false, false}}};

TEST(VirtualProperties, EveryModuleNumberAnswersInItsLayout) {
    for (const char* type : {"type=8", "type=6", "type=9", "type=5", "type=2"}) {
        SCOPED_TRACE(type);
        ASSERT_TRUE(configure(std::string(type) + ",clock=manual"));
        KitHost host;
        ASSERT_EQ(host.load(kCircuit) & 2, 2u);
        // Types 5 and 2 fall below this limit and use layout A for all 16 modules.
        const bool newer = instrument()->productId() >= 6;
        for (uint8_t m = 0; m < 16; ++m) {
            SCOPED_TRACE(int(m));
            const auto it = std::find_if(kCircuit.modules.begin(), kCircuit.modules.end(),
                                         [&](const ModuleSpec& s) { return s.number == m; });
            const bool layoutB = newer && m >= 8;
            uint32_t word = 0;
            if (layoutB) {
                const auto status = host.read(m, cmd::kReadStatus, 8);
                ASSERT_TRUE(status);
                EXPECT_EQ(std::count(status->begin() + 4, status->end(), 0), 4);  // 4-byte status reply
                word = host.readWords(m, cmd::kReadWideProperty, 4).at(0);
            } else {
                // In layout A the property is the second word of the 8-byte status reply.
                word = host.readWords(m, cmd::kReadStatus, 8).at(1);
            }
            // A number with no module in the circuit must read as 0 rather than fail.
            if (it == kCircuit.modules.end()) {
                EXPECT_EQ(word, 0u);
            } else {
                expectSame(decode(word, layoutB, m), *it);
            }
        }
    }
}

TEST(VirtualProperties, LayoutAKeepsTheOtherKindsCodeBitsClear) {
    ASSERT_TRUE(configure("type=5,clock=manual"));
    KitHost host;
    host.load(kCircuit);
    // Module 2 is of kind 1 and keeps its codes in the top byte, so bits 16 to 23 must be 0; for
    // module 3 it is the other way round.
    EXPECT_EQ(host.readWords(2, cmd::kReadStatus, 8).at(1) & 0x00FF0000u, 0u);  // analyzer
    EXPECT_EQ(host.readWords(3, cmd::kReadStatus, 8).at(1) & 0xFF000000u, 0u);  // generator
}

TEST(VirtualProperties, CorruptPropertyWordsOnRequest) {
    ASSERT_TRUE(configure("type=8,clock=manual,badprops"));
    KitHost host;
    host.load(kCircuit);
    // The circuit gives these modules channel codes 5 and 3, so 0xF shows the fault at work in
    // both layouts.
    EXPECT_EQ(decode(host.readWords(2, cmd::kReadStatus, 8).at(1), false, 2).channelCode, 0xF);
    EXPECT_EQ(decode(host.readWords(9, cmd::kReadWideProperty, 4).at(0), true, 9).channelCode, 0xF);
    // The kind of fault can be changed without loading again. Module 8 now reads depth code 0
    // instead of 15, while its kind stays intact.
    instrument()->faults().corruptProperties = PropertyFault::Depth;
    EXPECT_EQ(decode(host.readWords(8, cmd::kReadWideProperty, 4).at(0), true, 8).depthCode, 0);
    EXPECT_EQ(decode(host.readWords(8, cmd::kReadWideProperty, 4).at(0), true, 8).kind, 1);
}

}  // namespace
}  // namespace vantix::virt
