// Round trips on the virtual instrument: a known input captured and read back through
// ReadLogiData, and a pattern uploaded through SendGenData and replayed by the generator.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "Fixture.h"
#include "Kit.h"
#include "KitHost.h"
#include "VirtualKit.h"
#include "protocol/Commands.h"

namespace vantix::test {
namespace {

using namespace std::chrono_literals;
using virt::Nanos;

// An analyzer shape: channel and depth codes, flags, and the circuit (its name sets the shift).
struct Shape {
    const char* name;
    uint8_t channelCode;
    uint8_t depthCode;
    bool trim;
    bool deep;
    const char* circuit;
    const char* mode;
    int channels() const { return channelCode == 3 ? 8 : channelCode == 4 ? 16 : 32; }
    int32_t dataCount() const { return (1 << depthCode) - (deep ? 129 : 0) - (trim ? 1 : 0); }
};

class VirtualRoundTrip : public testing::Test {
protected:
    void SetUp() override { setSplashForTesting(&progress); }
    void TearDown() override {
        USB_Close();
        setKitForTesting(nullptr);
        setSplashForTesting(nullptr);
    }

    // A fresh bus holding one device with a circuit of one module, opened by the library.
    void bringUp(int32_t type, bool wide, const virt::Circuit& circuit) {
        USB_Close();
        setKitForTesting(nullptr);
        std::string error;
        ASSERT_TRUE(virt::configure("type=" + std::to_string(type) +
                                        (wide ? ",board=wide" : ",board=narrow") +
                                        ",clock=manual,arm=1ms,stop=1ms",
                                    &error))
            << error;
        {
            virt::test::KitHost host;
            ASSERT_TRUE(host.registered());
            host.load(circuit);
        }
        setKitForTesting(virt::kit());
        int32_t found = 0;
        ASSERT_EQ(OpenUSB(&found), VANTIX_OK);
        ASSERT_EQ(found, type);
    }

    RecordingProgress progress;
};

// Input words that differ from sample to sample on every channel, per seed.
uint32_t noise(uint32_t seed, Nanos t) {
    uint64_t x = (static_cast<uint64_t>(t.count()) + seed) * 0x9E3779B97F4A7C15ull;
    x ^= x >> 31;
    return static_cast<uint32_t>(x * 0xD6E8FEB86659FD93ull >> 32);
}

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
    const int32_t deepTypes[] = {7, 8};
    const int32_t smallTypes[] = {2, 5, 6, 8, 9};
    uint32_t seed = 100;
    for (const Shape& shape : shapes) {
        for (const uint8_t module : {uint8_t{3}, uint8_t{11}}) {
            for (const bool wide : {false, true}) {
                for (int round = 0; round < 3; ++round) {
                    std::mt19937 pick(++seed);
                    const int32_t type = shape.deep ? deepTypes[pick() % 2] : smallTypes[pick() % 5];
                    const uint32_t bits = pick() % 16;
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
                    virt::Instrument& device = *virt::instrument();
                    device.forceAlignment(alignment);
                    const uint32_t signalSeed = seed;
                    device.setInputSource([signalSeed](Nanos t) { return noise(signalSeed, t); });

                    const uint32_t interval[2] = {114, 0};  // 100 ns
                    SendCommand(module, cmd::kSetSampleInterval, 8, interval, 1);
                    const Nanos start = device.clock().now();
                    SendCommand(module, cmd::kStartCapture, 0, nullptr, -1);
                    const int32_t d = shape.dataCount();
                    device.advance(1ms + 100ns * d);
                    uint32_t status[2] = {};
                    const int32_t statusBytes = module >= 8 && type >= 6 ? 4 : 8;
                    ASSERT_EQ(ReceiveData(module, cmd::kReadStatus, statusBytes, status, 1), VANTIX_OK);
                    ASSERT_EQ(status[0] & 0x5C, alignment);

                    ModuleProperties props{};
                    props.TrimFlag[module] = shape.trim;
                    props.DeepMemoryFlag[module] = shape.deep;
                    int32_t table[24]{};
                    table[0] = module;
                    table[8] = shape.channels();
                    table[16] = d;
                    ASSERT_EQ(ReadLogiData(0, type, device.hardwareInfo(), status[0], shape.mode, &props,
                                           table, captureBytes()),
                              VANTIX_OK);
                    for (int32_t s = 0; s < d; ++s) {
                        const uint32_t want = noise(signalSeed, start + 1ms + 100ns * s);
                        for (int32_t c = 0; c < shape.channels(); ++c) {
                            if ((captureBuffer()[0][c][s] != 0) != (((want >> c) & 1) != 0)) {
                                FAIL() << "sample " << s << " channel " << c;
                            }
                        }
                    }
                }
            }
        }
    }
}

// A random pattern per case, compared with what the generator would play.
TEST_F(VirtualRoundTrip, UploadedPatternReplaysInEveryForm) {
    uint32_t seed = 500;
    for (const bool wide : {false, true}) {
        for (const uint8_t module : {uint8_t{5}, uint8_t{12}}) {
            for (const uint8_t channelCode : {uint8_t{3}, uint8_t{4}}) {
                for (const uint8_t depthCode : {uint8_t{8}, uint8_t{10}, uint8_t{15}}) {
                    ++seed;
                    const int32_t channels = channelCode == 3 ? 8 : 16;
                    const int32_t d = 1 << depthCode;
                    SCOPED_TRACE(testing::Message()
                                 << "seed " << seed << " module " << int(module) << " channels " << channels
                                 << " D " << d << (wide ? " wide" : " narrow"));
                    bringUp(8, wide,
                            {"TEST-340", {virt::ModuleSpec{module, 2, 4, 1, channelCode, depthCode}}});
                    if (HasFatalFailure()) return;
                    if (d == 256) {
                        const uint32_t length[2] = {8, 0};  // the whole 256-word memory
                        SendCommand(module, cmd::kSetPatternLength, 8, length, 1);
                    }
                    std::mt19937 rng(seed);
                    for (int32_t c = 0; c < 32; ++c) {
                        uint8_t* ch = &captureBuffer()[4][c][0];
                        for (int32_t s = 0; s < d; ++s) ch[s] = rng() % 3 == 0 ? 0xFF : 0x00;
                    }
                    int32_t table[24]{};
                    table[4] = module;
                    table[12] = channels;
                    table[20] = d;
                    progress.events.clear();
                    ASSERT_EQ(SendGenData(4, virt::instrument()->hardwareInfo(), table, captureBytes()),
                              VANTIX_OK);

                    // Samples per word by form; a group's samples from bit 32 on are dropped.
                    const int32_t k = d < 32000 ? 1 : wide ? 4 : 2;
                    const auto played = virt::instrument()->playedSamples(module);
                    ASSERT_EQ(played.size(), static_cast<size_t>(d));
                    for (int32_t s = 0; s < d; ++s) {
                        uint32_t want = 0;
                        if ((s % k) * channels < 32) {
                            for (int32_t c = 0; c < channels; ++c)
                                want |= (captureBuffer()[4][c][s] ? 1u : 0u) << c;
                        }
                        ASSERT_EQ(played[static_cast<size_t>(s)], want) << "sample " << s;
                    }
                    EXPECT_EQ(progress.events.empty(), k != 2) << "only the block form shows progress";
                }
            }
        }
    }
}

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
            virt::Instrument& device = *virt::instrument();
            device.forceAlignment(wide ? 0x08 : 0x44);
            device.setInputSource([](Nanos t) { return noise(7, t); });
            const uint32_t interval[2] = {114, 0};
            SendCommand(9, cmd::kSetSampleInterval, 8, interval, 1);
            const Nanos start = device.clock().now();
            SendCommand(9, cmd::kStartCapture, 0, nullptr, -1);
            device.advance(1ms + 100ns * shape.dataCount());
            uint32_t status[2] = {};
            ASSERT_EQ(ReceiveData(9, cmd::kReadStatus, 4, status, 1), VANTIX_OK);
            ModuleProperties props{};
            props.TrimFlag[9] = shape.trim;
            props.DeepMemoryFlag[9] = shape.deep;
            int32_t table[24]{};
            table[1] = 9;
            table[9] = shape.channels();
            table[17] = shape.dataCount();
            progress.events.clear();
            ASSERT_EQ(ReadLogiData(1, 8, device.hardwareInfo(), status[0], shape.mode, &props, table,
                                   captureBytes()),
                      VANTIX_OK);
            EXPECT_EQ(progress.events.back(), "close");
            for (int32_t s = 0; s < shape.dataCount(); ++s) {
                const uint32_t want = noise(7, start + 1ms + 100ns * s);
                for (int32_t c = 0; c < shape.channels(); ++c) {
                    if ((captureBuffer()[1][c][s] != 0) != (((want >> c) & 1) != 0)) {
                        FAIL() << "sample " << s << " channel " << c;
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace vantix::test
