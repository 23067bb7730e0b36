// SPDX-License-Identifier: MIT
// Generator modules: what each upload form leaves in pattern memory, what a start plays, and
// the timing of the generating and stopping status bits.
#include <gtest/gtest.h>

#include "common/protocol/Commands.h"
#include "common/protocol/Status.h"
#include "tests/virtual/KitHost.h"

namespace vantix::virt {
namespace {

using namespace std::chrono_literals;
using test::KitHost;

// Uploads patterns to virtual generator modules and checks the stored words, the samples a start
// plays and the status bits over time. The fixture loads one circuit with four generators before
// each test, under a manual clock that tests move with advance(). A test sets the start address,
// sends its pattern and then any length, interval or repeat mode. Results are read either from the
// instrument's own view of memory and output or from status words through the kit.
constexpr int kSmall8 = 3;   // 8 channels, 256 words
constexpr int kDeep16 = 9;   // 16 channels, 32768 words
constexpr int kRange8 = 10;  // 8 channels, 32768 words, Version 4 Revision 4: address range
constexpr int kDeep8 = 11;   // 8 channels, 32768 words

// The last two numbers of each module are powers of two: 3 and 15 mean 8 channels and 32768 words,
// 4 means 16 channels, and 8 means 256 words.
const Circuit kCircuit{"KV-340_Gen8ch32k",
                       {ModuleSpec{kSmall8, 2, 3, 1, 3, 8}, ModuleSpec{kDeep16, 2, 3, 1, 4, 15},
                        ModuleSpec{kRange8, 2, 4, 4, 3, 15}, ModuleSpec{kDeep8, 2, 3, 1, 3, 15}}};

// A varied test pattern of n samples with the given channel mask.
std::vector<uint32_t> pattern(std::size_t n, uint32_t mask) {
    std::vector<uint32_t> samples(n);
    // The result depends only on n and mask, so a test can call this again to get the expected
    // values. Sample 0 is 0, and with mask 0xFF sample 1 is 0xF3.
    for (std::size_t i = 0; i < n; ++i) samples[i] = static_cast<uint32_t>(i * 2654435761u >> 7) & mask;
    return samples;
}

class VirtualGenerator : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(configure("type=8,clock=manual,stop=1ms"));
        host_ = std::make_unique<KitHost>();
        // A failed load ends the test here, before its body runs against modules that are not
        // there.
        ASSERT_EQ(host_->load(kCircuit) & 2, 2u);
    }
    KitHost& host() { return *host_; }
    // A pointer, because the host may be built only after SetUp has configured the device.
    std::unique_ptr<KitHost> host_;
};

TEST_F(VirtualGenerator, SingleWordFormPlaysTwoToTheNWords) {
    const auto samples = pattern(256, 0xFF);
    host().send(kSmall8, cmd::kSetStartAddress, {0, 0});
    for (uint32_t s : samples) host().send(kSmall8, cmd::kWritePatternWord, {s, 0});
    EXPECT_EQ(instrument()->patternMemory(kSmall8), samples);
    // The length is sent as an exponent: 5 plays 32 samples, 7 plays 128 and 8 the whole memory of
    // 256.
    for (uint32_t n : {5u, 7u, 8u}) {
        host().send(kSmall8, cmd::kSetPatternLength, {n, 0});
        const auto played = instrument()->playedSamples(kSmall8);
        EXPECT_EQ(played, std::vector<uint32_t>(samples.begin(), samples.begin() + (1 << n))) << n;
    }
}

TEST_F(VirtualGenerator, BlockFormsCarryTwoOrFourSamplesPerWord) {
    struct Case {
        int module;
        int channels;
        int perWord;
    };
    for (const Case c :
         {Case{kDeep16, 16, 2}, Case{kDeep8, 8, 2}, Case{kDeep8, 8, 4}, Case{kDeep16, 16, 4}}) {
        SCOPED_TRACE(testing::Message() << c.module << " x" << c.perWord);
        const uint32_t mask = (1u << c.channels) - 1;
        const auto samples = pattern(2048, mask);
        host().send(c.module, cmd::kSetStartAddress, {0, 0});
        host().send(c.module, cmd::kBeforeUploadOrStart);
        std::vector<uint32_t> words;
        // The first sample takes the lowest bits. Four 8-bit samples fill one word exactly, but
        // four 16-bit ones need 64 bits, so the shifts by 32 and 48 must be done in uint64_t.
        for (std::size_t s = 0; s < samples.size(); s += c.perWord) {
            uint64_t word = 0;
            for (int k = 0; k < c.perWord; ++k) word |= uint64_t{samples[s + k]} << (c.channels * k);
            words.push_back(static_cast<uint32_t>(word));  // positions from 32 up are dropped
        }
        if (c.perWord == 2) {
            for (uint32_t w : words) host().send(c.module, cmd::kWritePatternWord, {w, 0});
        } else {
            // Each block carries eight words as 32 bytes, low byte first. The 2048 samples make
            // 512 words here, a multiple of eight, so words[i + k] stays in range.
            for (std::size_t i = 0; i < words.size(); i += 8) {
                std::vector<uint8_t> payload;
                for (std::size_t k = 0; k < 8; ++k)
                    for (int b = 0; b < 4; ++b)
                        payload.push_back(static_cast<uint8_t>(words[i + k] >> (8 * b)));
                host().sendBytes(c.module, cmd::kWritePatternBlock, payload);
            }
        }
        // No pattern length is sent, yet exactly the 2048 uploaded samples must play. For 16
        // channels with four per word, samples 2 and 3 of each group play as 0.
        auto expected = samples;
        if (c.channels * c.perWord > 32)  // the host dropped the later samples of each word
            for (std::size_t s = 0; s < expected.size(); ++s)
                if (static_cast<int>(s % c.perWord) * c.channels >= 32) expected[s] = 0;
        EXPECT_EQ(instrument()->playedSamples(c.module), expected);
        EXPECT_EQ(instrument()->patternMemory(c.module)[words.size() - 1], words.back());
    }
}

TEST_F(VirtualGenerator, AddressRangeGeneratorPlaysFromStartToEndAddress) {
    const auto samples = pattern(1024, 0xFF);
    host().send(kRange8, cmd::kSetStartAddress, {0, 0});
    for (uint32_t s : samples) host().send(kRange8, cmd::kWritePatternWord, {s, 0});
    // The start address was the write position during the upload; now it selects where playing
    // begins.
    host().send(kRange8, cmd::kSetStartAddress, {100, 0});
    host().send(kRange8, cmd::kSetEndAddress, {355, 0});
    host().send(kRange8, cmd::kSetPatternLength, {5, 0});  // ignored by an address-range generator
    // The end address is included: 100 to 355 is 256 samples, hence the exclusive end at 356. A
    // length of 5 would have given 32.
    EXPECT_EQ(instrument()->playedSamples(kRange8),
              std::vector<uint32_t>(samples.begin() + 100, samples.begin() + 356));
}

TEST_F(VirtualGenerator, PlaysOnceAtItsIntervalThenStops) {
    const auto samples = pattern(32, 0xFF);
    host().send(kSmall8, cmd::kSetStartAddress, {0, 0});
    for (uint32_t s : samples) host().send(kSmall8, cmd::kWritePatternWord, {s, 0});
    host().send(kSmall8, cmd::kSetPatternLength, {5, 0});
    host().send(kSmall8, cmd::kSetOutputInterval, {113, 0});  // 100 ns for a generator
    host().send(kSmall8, cmd::kSetRepeatMode, {1, 0});
    const Nanos t0 = instrument()->clock().now();
    host().send(kSmall8, cmd::kStartGeneration);
    EXPECT_EQ(host().readWords(kSmall8, cmd::kReadStatus, 8).at(0), status::kGenerating);
    EXPECT_EQ(instrument()->generatorOutput(kSmall8, t0 + 0ns), samples[0]);
    // 1099 ns at 100 ns a sample is still inside sample 10. All 32 samples last 3200 ns, so sample
    // 31 holds until 3199 ns and nothing is driven from 3200 ns on.
    EXPECT_EQ(instrument()->generatorOutput(kSmall8, t0 + 1099ns), samples[10]);
    EXPECT_EQ(instrument()->generatorOutput(kSmall8, t0 + 3199ns), samples[31]);
    EXPECT_EQ(instrument()->generatorOutput(kSmall8, t0 + 3200ns), std::nullopt);
    instrument()->advance(3200ns);
    // A pattern that runs out goes straight to 0, without the stopping phase that a stop command
    // brings.
    EXPECT_EQ(host().readWords(kSmall8, cmd::kReadStatus, 8).at(0), 0u);
}

TEST_F(VirtualGenerator, ContinuousRunsUntilStoppedAndTheStopTakesAMoment) {
    host().send(kSmall8, cmd::kSetStartAddress, {0, 0});
    for (uint32_t s : pattern(256, 0xFF)) host().send(kSmall8, cmd::kWritePatternWord, {s, 0});
    host().send(kSmall8, cmd::kSetOutputInterval, {128, 0});  // 10 ns
    host().send(kSmall8, cmd::kSetRepeatMode, {0, 0});
    const Nanos t0 = instrument()->clock().now();
    host().send(kSmall8, cmd::kStartGeneration);
    instrument()->advance(1s);
    EXPECT_EQ(host().readWords(kSmall8, cmd::kReadStatus, 8).at(0), status::kGenerating);
    // One pass is 256 samples of 10 ns, or 2560 ns, so 30 ns later the second pass is at sample 3.
    EXPECT_EQ(instrument()->generatorOutput(kSmall8, t0 + 2560ns + 30ns), pattern(256, 0xFF)[3]);
    host().send(kSmall8, cmd::kStopGeneration);
    EXPECT_EQ(host().readWords(kSmall8, cmd::kReadStatus, 8).at(0), status::kGeneratorStopping);
    // This is the stop=1ms given in SetUp; the stopping bit must clear once that time has passed.
    instrument()->advance(1ms);
    EXPECT_EQ(host().readWords(kSmall8, cmd::kReadStatus, 8).at(0), 0u);
}

}  // namespace
}  // namespace vantix::virt
