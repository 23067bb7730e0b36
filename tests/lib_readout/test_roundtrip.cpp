// SPDX-License-Identifier: MIT
// Round trips on the virtual instrument: a known input captured and read back through
// ReadLogiData, and a pattern uploaded through SendGenData and replayed by the generator.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "common/protocol/Commands.h"
#include "lib/Kit.h"
#include "lib/wire/CircuitFile.h"
#include "lib/wire/ExpectedSums.h"
#include "tests/lib_readout/Fixture.h"
#include "tests/virtual/KitHost.h"
#include "virtual/VirtualKit.h"

namespace vantix::test {
namespace {

using namespace std::chrono_literals;
using virt::Nanos;

// An analyzer shape: channel and depth codes, flags, and the circuit (its name sets the shift).
struct Shape {
    // Printed only in the failure trace, so it can change without touching what a run does.
    const char* name;
    uint8_t channelCode;
    uint8_t depthCode;
    bool trim;
    bool deep;
    const char* circuit;
    // Mode text handed to ReadLogiData unchanged. It has to describe the same circuit as the field
    // above, since the readout sees only this text and never the circuit name.
    const char* mode;
    // Code 3 gives 8 channels and code 4 gives 16. Any other code counts as 32, so a new narrower
    // code needs its own branch.
    int channels() const { return channelCode == 3 ? 8 : channelCode == 4 ? 16 : 32; }
    // Full depth is 2^depthCode. A deep shape loses 129 samples and a trimmed one loses 1 more:
    // depth code 15 with both flags gives 32768 − 129 − 1 = 32638, and depth code 11 with trim
    // alone gives 2047.
    int32_t dataCount() const { return (1 << depthCode) - (deep ? 129 : 0) - (trim ? 1 : 0); }
};

// Input words that differ from sample to sample on every channel, per seed.
uint32_t noise(uint32_t seed, Nanos t) {
    // The result depends only on t + seed, so expectCaptured can compute the input again instead
    // of storing it. The multiplications wrap in 64 bits on purpose, and the upper half of the
    // last product is returned because the high bits are the best mixed.
    uint64_t x = (static_cast<uint64_t>(t.count()) + seed) * 0x9E3779B97F4A7C15ull;
    x ^= x >> 31;
    return static_cast<uint32_t>(x * 0xD6E8FEB86659FD93ull >> 32);
}

// Capture runs go through bringUp, capture, ReadLogiData and expectCaptured; generator runs go
// through bringUp and uploadAndReplay. Helpers that use ASSERT or FAIL leave only themselves on
// failure, so the tests ask HasFatalFailure afterwards before going on.
class VirtualRoundTrip : public testing::Test {
protected:
    void SetUp() override { setSplashForTesting(&progress); }
    void TearDown() override {
        // The library closes its device while the kit it was opened on is still installed; only
        // then are the kit and the progress recorder taken away.
        USB_Close();
        setKitForTesting(nullptr);
        setSplashForTesting(nullptr);
    }

    // A fresh bus with one device on a manual clock, as the library's kit.
    void freshBus(int32_t type, bool wide) {
        // The previous run's device is closed and its kit detached before configure replaces the
        // virtual bus, because the tests call this many times within one test body.
        USB_Close();
        setKitForTesting(nullptr);
        std::string error;
        // With the manual clock, time moves when a test calls advance. The arm time of 1 ms is the
        // same 1 ms that capture() adds to find the first sample, so the two have to change
        // together.
        ASSERT_TRUE(virt::configure("type=" + std::to_string(type) +
                                        (wide ? ",board=wide" : ",board=narrow") +
                                        ",clock=manual,arm=1ms,stop=1ms",
                                    &error))
            << error;
    }

    // A fresh bus whose device runs a circuit of one module, opened by the library.
    void bringUp(int32_t type, bool wide, const virt::Circuit& circuit) {
        freshBus(type, wide);
        {
            // The inner block ends the host's lifetime after the circuit is loaded, so it is gone
            // before the library opens the device below.
            virt::test::KitHost host;
            ASSERT_TRUE(host.registered());
            host.load(circuit);
        }
        setKitForTesting(virt::kit());
        int32_t found = 0;
        ASSERT_EQ(OpenUSB(&found), VANTIX_OK);
    }

    // Capture seeded noise at 100 ns per sample on module m; returns the final StatusWord.
    uint32_t capture(int32_t type, int32_t module, int32_t dataCount, uint32_t seed) {
        virt::Instrument& device = *virt::instrument();
        // The seed is captured by value because the source is still called after this function has
        // returned its reference to the local state.
        device.setInputSource([seed](Nanos t) { return noise(seed, t); });
        // This interval setting must stand for the 100 ns per sample that is written out in the
        // advance below and in expectCaptured.
        const uint32_t interval[2] = {114, 0};
        SendCommand(module, cmd::kSetSampleInterval, 8, interval, 1);
        // Taken before the start command, while the manual clock stands still: sample 0 falls 1 ms
        // of arming later, and sample s at captureStart + 100 ns · s.
        captureStart = device.clock().now() + 1ms;
        SendCommand(module, cmd::kStartCapture, 0, nullptr, -1);
        // Moves time over the arming and every sample. For 32638 samples that is 1,000,000 +
        // 3,263,800 = 4,263,800 ns.
        device.advance(1ms + 100ns * dataCount);
        uint32_t status[2] = {};
        // Modules from 8 up on types from 6 up answer with one 4-byte word, the others with 8
        // bytes. The two-word array holds either, and only the first word is used.
        const int32_t bytes = module >= 8 && type >= 6 ? 4 : 8;
        // EXPECT rather than ASSERT, because gtest's fatal assertions need a function that returns
        // void.
        EXPECT_EQ(ReceiveData(module, cmd::kReadStatus, bytes, status, 1), VANTIX_OK);
        return status[0];
    }

    // Slot samples 0..D−1 of channels 0..N−1 equal the captured noise.
    void expectCaptured(int32_t slot, int32_t channels, int32_t dataCount, uint32_t seed) {
        for (int32_t s = 0; s < dataCount; ++s) {
            const uint32_t want = noise(seed, captureStart + 100ns * s);
            for (int32_t c = 0; c < channels; ++c) {
                // Both sides are reduced to a truth value first, so any non-zero byte in the
                // buffer counts as a high level.
                if ((captureBuffer()[slot][c][s] != 0) != (((want >> c) & 1) != 0)) {
                    // Stops at the first wrong sample, which keeps a shifted readout from
                    // reporting hundreds of thousands of mismatches.
                    FAIL() << "sample " << s << " channel " << c;
                }
            }
        }
    }

    // Upload a random pattern from slot and check what the generator of module m would play.
    void uploadAndReplay(int32_t slot, const int32_t* table, uint32_t seed, bool addressRange = false) {
        // The table holds three groups of eight entries indexed by slot: module number, channel
        // count from 8, sample count from 16.
        const int32_t module = table[slot], channels = table[8 + slot], d = table[16 + slot];
        if (d == 256) {
            const uint32_t length[2] = {8, 0};  // play the whole 256-word memory
            SendCommand(module, cmd::kSetPatternLength, 8, length, 1);
        }
        std::mt19937 rng(seed);
        // All 32 channels get random levels even when the generator has 8 or 16. A packing that
        // let an unused channel through would set a bit that is missing from the expected word.
        for (int32_t c = 0; c < 32; ++c) {
            uint8_t* ch = &captureBuffer()[slot][c][0];
            for (int32_t s = 0; s < d; ++s) ch[s] = rng() % 3 == 0 ? 0xFF : 0x00;
        }
        const uint32_t hw = virt::instrument()->hardwareInfo();
        // Drops events left from an earlier upload, so the progress check at the end judges this
        // one alone.
        progress.events.clear();
        ASSERT_EQ(SendGenData(slot, hw, table, captureBytes()), VANTIX_OK);

        // Samples per word by form; a group's samples from bit 32 on are dropped.
        const int32_t k = d < 32000 ? 1 : (hw >> 16 & 0xFF) == 2 ? 4 : 2;
        if (addressRange) {
            // As the application does before a run: play the uploaded words only.
            const uint32_t first[2] = {0, 0}, last[2] = {static_cast<uint32_t>(d / k - 1), 0};
            // Addresses count words, not samples, and the end address is inclusive: 32768 samples
            // at 2 per word are 16384 words, so the last address is 16383.
            SendCommand(module, cmd::kSetStartAddress, 8, first, 1);
            SendCommand(module, cmd::kSetEndAddress, 8, last, 1);
        }
        const auto played = virt::instrument()->playedSamples(module);
        // Fatal, because the loop below indexes the played samples up to d.
        ASSERT_EQ(played.size(), static_cast<size_t>(d));
        for (int32_t s = 0; s < d; ++s) {
            uint32_t want = 0;
            // Sample s sits at bit (s % k) · channels of its word. With k = 4 and 16 channels the
            // offsets are 0, 16, 32 and 48, so the last two samples of each group must play as
            // zero. With 8 channels the largest offset is 24 and nothing is lost.
            if ((s % k) * channels < 32) {
                for (int32_t c = 0; c < channels; ++c) want |= (captureBuffer()[slot][c][s] ? 1u : 0u) << c;
            }
            ASSERT_EQ(played[static_cast<size_t>(s)], want) << "sample " << s;
        }
        // Checks both directions: two samples per word must have left events, while one or four
        // samples per word must have left none.
        EXPECT_EQ(progress.events.empty(), k != 2) << "only the block form shows progress";
    }

    // Installed in SetUp and removed in TearDown; the library reports its progress window here.
    RecordingProgress progress;
    // Written by capture and read by expectCaptured, so a check always refers to the latest
    // capture.
    Nanos captureStart{0};
};

// Nine shapes, two modules, two boards and three rounds make 108 runs, each on a fresh bus. The
// device type and alignment are drawn at random per run rather than crossed with everything else.
TEST_F(VirtualRoundTrip, CapturedInputReadsBackForEveryPackingModuleRangeFormAlignmentAndShift) {
    const Shape shapes[] = {
        {"Quad8ch32K", 3, 15, true, true, "KV-340_200m8ch32k", "200MHz 8ch 32Kbit"},
        {"Deep16ch32KShift97", 4, 15, false, true, "KV-340_100m16ch32k", "100MHz 16ch 32Kbit"},
        {"Deep16ch32KExternal", 4, 15, false, true, "KV-340_ExtClk16ch32k", "外部ｸﾛｯｸ 16ch 32Kbit"},
        {"Deep16ch32KShift96", 4, 15, false, true, "TEST-340", "折返しテスト"},
        {"Trim8ch2K", 3, 11, true, false, "TEST-340", "折返しテスト"},
        {"Trim16ch2K", 4, 11, true, false, "TEST-340", "折返しテスト"},
        {"Single8ch1K", 3, 10, false, false, "TEST-340", "折返しテスト"},
        {"Single16ch512", 4, 9, false, false, "TEST-340", "折返しテスト"},
        {"Single32ch2K", 5, 11, false, false, "TEST-340", "折返しテスト"},
    };
    // Deep shapes draw their type from this list and the other shapes from the one below.
    const int32_t deepTypes[] = {7, 8};
    const int32_t smallTypes[] = {2, 5, 6, 8, 9};
    uint32_t seed = 100;
    for (const Shape& shape : shapes) {
        for (const uint8_t module : {uint8_t{3}, uint8_t{11}}) {
            for (const bool wide : {false, true}) {
                for (int round = 0; round < 3; ++round) {
                    // A new generator for each run, seeded with the number printed in the trace,
                    // makes type, alignment and noise reproducible from that one seed without
                    // replaying the earlier runs.
                    std::mt19937 pick(++seed);
                    const int32_t type = shape.deep ? deepTypes[pick() % 2] : smallTypes[pick() % 5];
                    const uint32_t bits = pick() % 16;
                    // Spreads a 4-bit draw over the status bits: 11 (binary 1011) gives 3 << 2 =
                    // 0x0C and 8 << 3 = 0x40, together 0x4C. The largest draw, 15, gives 0x5C.
                    const uint32_t alignment = (bits & 7) << 2 | (bits & 8) << 3;  // bits 2, 3, 4, 6
                    SCOPED_TRACE(testing::Message()
                                 << "seed " << seed << " " << shape.name << " module " << int(module)
                                 << " type " << type << (wide ? " wide" : " narrow") << " alignment 0x"
                                 << std::hex << alignment);
                    bringUp(type, wide,
                            {shape.circuit,
                             {virt::ModuleSpec{module, 1, 4, 1, shape.channelCode, shape.depthCode,
                                               shape.trim, shape.deep}}});
                    if (HasFatalFailure()) return;
                    // Has to come before the capture, whose status word reports the alignment that
                    // the readout then corrects for.
                    virt::instrument()->forceAlignment(alignment);
                    const int32_t d = shape.dataCount();
                    const uint32_t status = capture(type, module, d, seed);
                    // 0x5C masks exactly the four alignment bits. Without this check a device that
                    // ignored the forced value would still pass, with the alignment left untested.
                    ASSERT_EQ(status & 0x5C, alignment);

                    // Filled by hand here instead of by CheckProperty. The flags are indexed by
                    // module number, whereas the table is indexed by slot.
                    ModuleProperties props{};
                    props.TrimFlag[module] = shape.trim;
                    props.DeepMemoryFlag[module] = shape.deep;
                    int32_t table[24]{};
                    table[0] = module;
                    table[8] = shape.channels();
                    table[16] = d;
                    ASSERT_EQ(ReadLogiData(0, type, virt::instrument()->hardwareInfo(), status, shape.mode,
                                           &props, table, captureBytes()),
                              VANTIX_OK);
                    expectCaptured(0, shape.channels(), d, seed);
                    if (HasFatalFailure()) return;
                }
            }
        }
    }
}

// Depth code 18 gives 262144 samples less the deep and trim losses: 262014 for the 8-channel shape
// and 262015 for the 16-channel one.
TEST_F(VirtualRoundTrip, LargestDeepCapturesReadBackInBothForms) {
    const Shape shapes[] = {
        {"Quad8ch256K", 3, 18, true, true, "KV-340_200m8ch256k", "200MHz 8ch 256Kbit"},
        {"Deep16ch256K", 4, 18, false, true, "KV-340_100m16ch256k", "100MHz 16ch 256Kbit"},
    };
    for (const Shape& shape : shapes) {
        for (const bool wide : {true, false}) {
            SCOPED_TRACE(testing::Message() << shape.name << (wide ? " wide" : " narrow"));
            bringUp(
                8, wide,
                {shape.circuit,
                 {virt::ModuleSpec{9, 1, 4, 1, shape.channelCode, shape.depthCode, shape.trim, shape.deep}}});
            if (HasFatalFailure()) return;
            // Each board gets its own alignment, and the two have no bit in common, so both
            // readout forms also have to shift.
            virt::instrument()->forceAlignment(wide ? 0x08 : 0x44);
            const uint32_t status = capture(8, 9, shape.dataCount(), 7);
            ModuleProperties props{};
            props.TrimFlag[9] = shape.trim;
            props.DeepMemoryFlag[9] = shape.deep;
            int32_t table[24]{};
            // Slot 1 instead of 0: entries 1, 9 and 17 of the table, and the second slot of the
            // capture buffer, so an ignored slot number would show.
            table[1] = 9;
            table[9] = shape.channels();
            table[17] = shape.dataCount();
            progress.events.clear();
            ASSERT_EQ(ReadLogiData(1, 8, virt::instrument()->hardwareInfo(), status, shape.mode, &props,
                                   table, captureBytes()),
                      VANTIX_OK);
            // The window must be closed by the time the call returns, with nothing reported after
            // that.
            EXPECT_EQ(progress.events.back(), "close");
            expectCaptured(1, shape.channels(), shape.dataCount(), 7);
        }
    }
}

// The depth codes 8, 10 and 15 give 256, 1024 and 32768 samples. The first two go out one sample
// per word; the last packs 4 or 2 samples per word, depending on the board.
TEST_F(VirtualRoundTrip, UploadedPatternReplaysInEveryForm) {
    uint32_t seed = 500;
    for (const bool wide : {false, true}) {
        for (const uint8_t module : {uint8_t{5}, uint8_t{12}}) {
            for (const uint8_t channelCode : {uint8_t{3}, uint8_t{4}}) {
                for (const uint8_t depthCode : {uint8_t{8}, uint8_t{10}, uint8_t{15}}) {
                    ++seed;
                    int32_t table[24]{};
                    // Generators use the slots from 4 up, so the entries are 4, 12 and 20.
                    table[4] = module;
                    table[12] = channelCode == 3 ? 8 : 16;
                    table[20] = 1 << depthCode;
                    SCOPED_TRACE(testing::Message()
                                 << "seed " << seed << " module " << int(module) << " channels " << table[12]
                                 << " D " << table[20] << (wide ? " wide" : " narrow"));
                    bringUp(8, wide,
                            {"TEST-340", {virt::ModuleSpec{module, 2, 4, 1, channelCode, depthCode}}});
                    if (HasFatalFailure()) return;
                    uploadAndReplay(4, table, seed);
                    if (HasFatalFailure()) return;
                }
            }
        }
    }
}

// The application's path: every shipped circuit downloaded, its modules found by the property
// query, every analyzer read back and every generator replayed, on both boards.
TEST_F(VirtualRoundTrip, EveryShippedCircuitReadsAndUploadsOnBothBoards) {
    const char* modes[] = {"200MHz 8ch 32Kbit",   "200MHz 8ch 256Kbit",   "100MHz 16ch 32Kbit",
                           "100MHz 16ch 256Kbit", "外部ｸﾛｯｸ 16ch 32Kbit", "外部ｸﾛｯｸ 16ch 256Kbit",
                           "100MHz 16ch 1Kbit",   "100MHz 8ch 2Kbit",     "66.6MHz 16ch 1Kbit",
                           "66.6MHz 8ch 2Kbit",   "50MHz 16ch 1Kbit",     "50MHz 8ch 2Kbit",
                           "信号発生 8ch 32Kbit", "折返しテスト"};
    // Counts of completed checks. Most of the loop body hangs on what the lookups find, so the
    // totals at the end keep the test from passing after doing nothing.
    int readouts = 0, uploads = 0;
    uint32_t seed = 900;
    for (const char* mode : modes) {
        for (int32_t type = 1; type <= 9; ++type) {
            const auto base = wire::circuitBaseName(mode, type);
            // Skips a combination of mode and type that has no circuit name, or whose circuit file
            // has no expected sum for that type.
            if (!base || base->empty() || !wire::expectedSum(type, std::string(*base) + ".ttf")) continue;
            for (const bool wide : {false, true}) {
                if (type <= 5 && wide) continue;  // the board byte only matters from type 6 on
                SCOPED_TRACE(testing::Message()
                             << mode << " on type " << type << (wide ? " wide" : " narrow"));
                // Only the bus is set up here. Unlike in bringUp, no circuit is preloaded, because
                // the library's own DownLoad has to bring it in.
                freshBus(type, wide);
                if (HasFatalFailure()) return;
                setKitForTesting(virt::kit());
                int32_t found = 0;
                ASSERT_EQ(OpenUSB(&found), VANTIX_OK);
                uint32_t info[2] = {};
                // Read before the download because DownLoad needs the hardware word, and
                // ReadLogiData gets the same word later.
                ASSERT_EQ(ReceiveData(cmd::kConfigModule, cmd::kReadHardwareInfo, 8, info, 1), VANTIX_OK);
                ASSERT_EQ(DownLoad(type, info[0], mode, VANTIX_CIRCUIT_DIR), VANTIX_OK);
                // The downloaded circuit is started before the property query, which asks the
                // running modules what they are.
                SendCommand(cmd::kConfigModule, cmd::kStartCircuit, 0, nullptr, -1);
                ModuleProperties props{};
                int32_t table[24]{}, counts[2]{};
                // Fills the table for both loops: counts[0] analyzers in slots from 0 and
                // counts[1] generators in slots from 4.
                ASSERT_EQ(CheckProperty(type, &props, table, counts), VANTIX_OK);
                for (int32_t slot = 0; slot < counts[0]; ++slot) {
                    SCOPED_TRACE(testing::Message() << "analyzer slot " << slot << " module " << table[slot]);
                    const uint32_t status = capture(type, table[slot], table[16 + slot], ++seed);
                    ASSERT_EQ(ReadLogiData(slot, type, info[0], status, mode, &props, table, captureBytes()),
                              VANTIX_OK);
                    expectCaptured(slot, table[8 + slot], table[16 + slot], seed);
                    if (HasFatalFailure()) return;
                    ++readouts;
                }
                for (int32_t slot = 4; slot < 4 + counts[1]; ++slot) {
                    SCOPED_TRACE(testing::Message()
                                 << "generator slot " << slot << " module " << table[slot]);
                    const int32_t m = table[slot];
                    // Generators with version 4 and revision 4 are given a start and end address
                    // before the replay; the others play without one.
                    uploadAndReplay(slot, table, ++seed, props.Version[m] == 4 && props.Revision[m] == 4);
                    if (HasFatalFailure()) return;
                    ++uploads;
                }
            }
        }
    }
    // Lower bounds rather than exact totals, so adding circuits does not break the test while
    // losing many of them does.
    EXPECT_GT(readouts, 40);
    EXPECT_GT(uploads, 30);
}

}  // namespace
}  // namespace vantix::test
