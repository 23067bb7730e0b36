// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "lib/wire/ExpectedSums.h"
#include "tests/circuits/CircuitText.h"
#include "virtual/Bitstream.h"

namespace vantix::circuits {
namespace {

using testing::circuitPath;
using testing::readCircuitText;

// Ties the circuit files on disk to the catalogue, to the table of expected sums and to the
// bitstream encoder. The two type helpers give one device type in a circuit's own group and one in
// the other, so a sum can be shown to exist for the first and to be absent for the second. Each
// file is then checked as text, by line lengths and sum, and as a byte stream, by feeding it to a
// virtual receiver that must end up holding the catalogue's circuit.
int32_t typeOf(Group group) {
    return group == Group::Older ? 1 : 6;
}
// Types 5 and 6 are the neighbours on either side of the split, so a boundary that is off by one
// shows up here.
int32_t otherTypeOf(Group group) {
    return group == Group::Older ? 6 : 5;
}

TEST(CircuitFiles, ShippedFilesAreExactlyTheCatalogue) {
    std::set<std::string> shipped;
    for (const auto& f : std::filesystem::directory_iterator(VANTIX_CIRCUIT_DIR)) {
        if (f.path().extension() == ".ttf") shipped.insert(f.path().stem().string());
    }
    std::set<std::string> listed;
    for (const auto& e : catalogue()) listed.insert(e.circuit.name);
    // Comparing whole sets catches a file without an entry as well as an entry without a file.
    EXPECT_EQ(shipped, listed);
    // A name listed twice collapses in the set and lowers this count.
    EXPECT_EQ(listed.size(), 30u);
}

TEST(CircuitFiles, EveryFileKeepsTheLineRulesAndItsExpectedSum) {
    std::set<std::size_t> leftOverLines;  // lines the block path sends after its last full block
    for (const auto& e : catalogue()) {
        SCOPED_TRACE(e.circuit.name);
        const std::size_t perLine = valuesPerLine(e.group);
        const auto text = readCircuitText(circuitPath(e.circuit.name), perLine);
        ASSERT_TRUE(text.wellFormed);

        const std::size_t lines = text.lines.size();
        EXPECT_GE(lines, e.group == Group::Newer ? 641u : 10u);
        EXPECT_LE(lines, 7876u);
        // Writing l + 1 < lines leaves out the last line, which may be shorter, and does not wrap
        // around when there are no lines. Each value takes four characters, its separator
        // included.
        for (std::size_t l = 0; l + 1 < lines; ++l) {
            ASSERT_EQ(text.lines[l].size(), perLine * 4) << "line " << l;
        }
        // The last line is not counted, and remainders from 3 up are treated alike: 641 lines
        // leave 640 % 64 = 0, 643 leave 2, and 700 leave 59, stored as 3.
        if (e.group == Group::Newer) leftOverLines.insert(std::min<std::size_t>((lines - 1) % 64, 3));
        const std::string& last = text.lines.back();
        EXPECT_GE(last.size(), 3u);
        EXPECT_LE(last.size(), perLine * 4);
        // Without the final separator the line is one character short of a multiple of four: five
        // values take 20 characters with it and 19 without.
        EXPECT_EQ(last.size() % 4 == 0, e.finalSeparator);

        const std::string file = e.circuit.name + ".ttf";
        EXPECT_EQ(wire::expectedSum(typeOf(e.group), file), text.sum);
        EXPECT_EQ(wire::expectedSum(otherTypeOf(e.group), file), std::nullopt);
    }
    // None, one (two commands 242), two (one command 246) and more.
    EXPECT_EQ(leftOverLines, (std::set<std::size_t>{0, 1, 2, 3}));
}

TEST(ExpectedSums, GroupsSplitAtTypeSixAndUnknownNamesHaveNone) {
    EXPECT_TRUE(wire::expectedSum(5, "TEST-120.ttf").has_value());
    EXPECT_FALSE(wire::expectedSum(6, "TEST-120.ttf").has_value());
    EXPECT_TRUE(wire::expectedSum(9, "TEST-310.ttf").has_value());
    EXPECT_FALSE(wire::expectedSum(6, "50M16C1K_S.ttf").has_value());
    // The lookup needs the whole file name: an extension alone, a name without its extension and a
    // name in another case all find nothing.
    EXPECT_FALSE(wire::expectedSum(8, ".ttf").has_value());
    EXPECT_FALSE(wire::expectedSum(8, "KV-340_200m8ch32k").has_value());
    EXPECT_FALSE(wire::expectedSum(8, "kv-340_200m8ch32k.ttf").has_value());
}

TEST(CircuitFiles, EveryStreamConfiguresTheCatalogueCircuit) {
    for (const auto& e : catalogue()) {
        SCOPED_TRACE(e.circuit.name);
        const auto text = readCircuitText(circuitPath(e.circuit.name), valuesPerLine(e.group));
        // The committed file must be what the catalogue generates today.
        EXPECT_EQ(text.sent, virt::encodeBitstream(e.circuit, e.bodyBytes, seedOf(e.circuit.name)));

        virt::BitstreamReceiver fpga;
        const std::span<const uint8_t> sent(text.sent);
        // Eight bytes at a time, as the per-line paths deliver them; CONF_DONE only at the very end.
        for (std::size_t at = 0; at < sent.size(); at += 8) {
            // Checked before each piece is fed, so the receiver may report completion only after
            // the last one. That piece may be short: 20 bytes go in as 8, 8 and 4.
            ASSERT_FALSE(fpga.confDone()) << "at byte " << at;
            fpga.feed(sent.subspan(at, std::min<std::size_t>(8, sent.size() - at)));
            ASSERT_TRUE(fpga.nStatus()) << "at byte " << at;
        }
        ASSERT_TRUE(fpga.confDone());
        const std::vector<uint8_t> trailingZeroClocks(32, 0);
        // Clocks that go on after completion must neither raise an error nor undo the
        // configuration.
        fpga.feed(trailingZeroClocks);
        EXPECT_TRUE(fpga.nStatus());
        ASSERT_TRUE(fpga.confDone());
        EXPECT_EQ(*fpga.circuit(), e.circuit);
    }
}

}  // namespace
}  // namespace vantix::circuits
