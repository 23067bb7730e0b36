// SPDX-License-Identifier: MIT
// Analyzer captures: the memory packing checked word by word on the worked examples, and round
// trips through the literal readout for every packing, form, module range and alignment.
#include <gtest/gtest.h>

#include "common/protocol/Commands.h"
#include "common/protocol/Status.h"
#include "tests/virtual/KitHost.h"
#include "tests/virtual/LiteralReadout.h"

namespace vantix::virt {
namespace {

using namespace std::chrono_literals;
using test::KitHost;
using test::ReadoutInput;

// An analyzer as the tests place it: module number, channel code, depth code, flags.
struct Analyzer {
    uint8_t number;
    uint8_t channelCode;
    uint8_t depthCode;
    bool trim;
    bool deep;
    int channels() const { return channelCode == 3 ? 8 : channelCode == 4 ? 16 : 32; }
    int64_t dataCount() const { return (int64_t{1} << depthCode) - (deep ? 129 : 0) - (trim ? 1 : 0); }
};

// Input words that differ from sample to sample on every channel.
uint32_t noise(Nanos t) {
    uint64_t x = static_cast<uint64_t>(t.count()) * 0x9E3779B97F4A7C15ull;
    return static_cast<uint32_t>(x >> 29);
}

struct RoundTrip {
    Analyzer analyzer;
    int deviceType;
    const char* circuit;
    const char* mode;
};

class VirtualCapture : public testing::Test {
protected:
    // Put a circuit holding one analyzer on a fresh device.
    void load(const std::string& options, const std::string& circuit, const Analyzer& a) {
        ASSERT_TRUE(configure(options + ",clock=manual,arm=1ms,stop=1ms"));
        host_ = std::make_unique<KitHost>();
        const ModuleSpec spec{a.number, 1, 4, 1, a.channelCode, a.depthCode, a.trim, a.deep};
        ASSERT_EQ(host_->load(Circuit{circuit, {spec}}) & status::kConfDone, status::kConfDone);
        host_->send(a.number, cmd::kSetSampleInterval, {114, 0});  // 100 ns
    }
    // Capture with the given alignment; returns the final StatusWord.
    uint32_t capture(const Analyzer& a, std::optional<uint32_t> alignment, bool useNoise = true) {
        instrument()->forceAlignment(alignment);
        instrument()->setInputSource(useNoise ? InputSource(noise) : nullptr);
        start_ = instrument()->clock().now();
        host_->send(a.number, cmd::kStartCapture);
        instrument()->advance(1ms + 100ns * a.dataCount());
        const auto words = host_->readWords(a.number, cmd::kReadStatus, 8);
        EXPECT_EQ(words.at(0) & status::kCapturing, 0u);
        return words.at(0);
    }
    uint32_t capture(const std::string& options, const std::string& circuit, const Analyzer& a,
                     std::optional<uint32_t> alignment, bool useNoise = true) {
        load(options, circuit, a);
        return capture(a, alignment, useNoise);
    }
    // Capture noise and check the literal readout gives it back sample for sample.
    void roundTrip(const RoundTrip& c, bool wide, const std::vector<uint32_t>& alignments);
    // The input the capture should show at sample s from the trigger.
    uint32_t expected(int64_t s) const { return noise(start_ + 1ms + 100ns * s); }

    std::unique_ptr<KitHost> host_;
    Nanos start_{0};
};

// The memory words a short read of a module below 8 returns (even reply words only).
std::vector<uint32_t> shortMemory(KitHost& host, int module, int blocks) {
    std::vector<uint32_t> words;
    for (int r = 0; r < blocks; ++r) {
        const auto reply = host.readWords(module, cmd::kReadCapture64, 64);
        for (std::size_t j = 0; j < 8; ++j) words.push_back(reply.at(2 * j));
    }
    return words;
}

TEST_F(VirtualCapture, TrimmedSmallModuleWithFineFlagClearStartsInTheUpperGroup) {
    const Analyzer a{1, 3, 11, true, false};
    ASSERT_EQ(capture("type=5,board=narrow", "TEST-120", a, 0x18) & 0x5C, 0x18u);  // bits 3+4: fine clear
    const auto mem = shortMemory(*host_, 1, 2);
    EXPECT_EQ((mem[0] >> 8) & 0xFF, expected(0) & 0xFF);  // G1 of word 0
    EXPECT_EQ(mem[1] & 0xFF, expected(1) & 0xFF);         // G0 of word 1
    EXPECT_EQ((mem[1] >> 8) & 0xFF, expected(2) & 0xFF);
    EXPECT_EQ(mem[0] >> 16, 0u);  // 8 channels: bytes 2 and 3 are not read
}

TEST_F(VirtualCapture, FourSampleModuleStartsByTheAlignmentFlags) {
    // The built-in counter makes produced sample k (before the window shift) equal k - 96.
    const Analyzer a{3, 3, 15, true, true};
    const auto produced = [](int64_t k) { return static_cast<uint32_t>(k - 96) & 0xFF; };

    capture("type=8", "KV-340_200m8ch32k", a, 0x44, false);  // coarse and fine flags set
    auto mem = shortMemory(*host_, 3, 2);
    EXPECT_EQ((mem[0] >> 16) & 0xFF, produced(0));  // G2 of word 0
    EXPECT_EQ((mem[0] >> 24) & 0xFF, produced(1));  // then G3, G0, G1
    EXPECT_EQ(mem[0] & 0xFF, produced(2));

    capture("type=8", "KV-340_200m8ch32k", a, 0x00, false);  // both clear
    mem = shortMemory(*host_, 3, 2);
    EXPECT_EQ((mem[0] >> 8) & 0xFF, produced(0));   // G1 of word 0
    EXPECT_EQ((mem[1] >> 16) & 0xFF, produced(1));  // G2 of word 1
}

TEST_F(VirtualCapture, SixteenChannelDeepModesShiftOneSampleMore) {
    const Analyzer a{8, 4, 15, false, true};
    for (auto [circuit, shift] : {std::pair{"KV-340_100m16ch32k", 97}, std::pair{"KV-330_ExtClk16ch32k", 97},
                                  std::pair{"TEST-340", 96}}) {
        SCOPED_TRACE(circuit);
        capture("type=8,board=narrow", circuit, a, 0x40, false);  // coarse set: no extra group
        const auto reply = host_->readWords(8, cmd::kReadCapture64, 64);
        // Word 0 holds produced samples 0 (upper half) and 1 (lower half): the counter at -shift.
        EXPECT_EQ(reply.at(0) >> 16, static_cast<uint32_t>(-shift) & 0xFFFF);
        EXPECT_EQ(reply.at(0) & 0xFFFF, static_cast<uint32_t>(1 - shift) & 0xFFFF);
    }
}

TEST_F(VirtualCapture, SmallModulesRoundTripEveryFormAndAlignment) {
    for (uint8_t number : {uint8_t{2}, uint8_t{9}})
        for (int type : {2, 5, 6, 8})
            for (auto [code, trim] :
                 {std::pair{3, true}, std::pair{4, true}, std::pair{3, false}, std::pair{5, false}}) {
                const RoundTrip c{
                    {number, static_cast<uint8_t>(code), static_cast<uint8_t>(trim ? 11 : 10), trim, false},
                    type,
                    "TEST-340",
                    "折返しテスト"};
                std::vector<uint32_t> every;
                for (uint32_t bits = 0; bits < 16; ++bits) every.push_back((bits & 7) << 2 | (bits & 8) << 3);
                for (bool wide : {false, true}) {
                    roundTrip(c, wide, every);  // every value of bits 2, 3, 4 and 6
                    if (HasFailure()) return;
                }
            }
}

TEST_F(VirtualCapture, DeepModulesRoundTripEveryFormAndAlignment) {
    const RoundTrip cases[] = {
        {{8, 3, 15, true, true}, 8, "KV-340_200m8ch32k", "200MHz 8ch 32Kbit"},
        {{8, 4, 15, false, true}, 7, "KV-330_100m16ch32k", "100MHz 16ch 32Kbit"},
        {{9, 4, 15, false, true}, 8, "KV-340_ExtClk16ch32k", "外部ｸﾛｯｸ 16ch 32Kbit"},
        {{3, 4, 15, false, true}, 8, "KV-340_100m16ch32k", "100MHz 16ch 32Kbit"},
        {{3, 3, 15, true, true}, 7, "KV-330_200m8ch32k", "200MHz 8ch 32Kbit"},
    };
    for (const RoundTrip& c : cases)
        for (bool wide : {false, true}) {
            roundTrip(c, wide, {0x00u, 0x04u, 0x10u, 0x18u, 0x40u, 0x5Cu});
            if (HasFailure()) return;
        }
}

TEST_F(VirtualCapture, LargestDeepModulesRoundTrip) {
    roundTrip({{8, 3, 18, true, true}, 8, "KV-340_200m8ch256k", "200MHz 8ch 256Kbit"}, true, {0x08});
    roundTrip({{8, 4, 18, false, true}, 8, "KV-340_100m16ch256k", "100MHz 16ch 256Kbit"}, true, {0x40});
}

void VirtualCapture::roundTrip(const RoundTrip& c, bool wide, const std::vector<uint32_t>& alignments) {
    SCOPED_TRACE(testing::Message() << c.circuit << " module " << int(c.analyzer.number) << " type "
                                    << c.deviceType << " channels " << c.analyzer.channels()
                                    << (c.analyzer.trim ? " trim" : "") << (c.analyzer.deep ? " deep" : "")
                                    << (wide ? " wide" : " short"));
    load("type=" + std::to_string(c.deviceType) + (wide ? ",board=wide" : ",board=narrow"), c.circuit,
         c.analyzer);
    for (uint32_t alignment : alignments) {
        SCOPED_TRACE(testing::Message() << "alignment 0x" << std::hex << alignment);
        const uint32_t statusWord = capture(c.analyzer, alignment);
        ASSERT_EQ(statusWord & 0x5C, alignment);
        ReadoutInput in;
        in.module = c.analyzer.number;
        in.channels = c.analyzer.channels();
        in.dataCount = c.analyzer.dataCount();
        in.trimFlag = c.analyzer.trim;
        in.deepMemoryFlag = c.analyzer.deep;
        in.deviceType = c.deviceType;
        in.hardwareInfo = instrument()->hardwareInfo();
        in.statusWord = statusWord;
        in.mode = c.mode;
        const auto samples = test::literalReadout(*host_, in);
        ASSERT_GE(samples.size(), static_cast<std::size_t>(in.channels));
        for (int64_t s = 0; s < in.dataCount; ++s) {
            const uint32_t want = expected(s);
            for (int ch = 0; ch < in.channels; ++ch)
                if ((samples[ch][s] != 0) != (((want >> ch) & 1) != 0))
                    FAIL() << "sample " << s << " channel " << ch;
        }
    }
}

}  // namespace
}  // namespace vantix::virt
