// SPDX-License-Identifier: MIT
// DownLoad and CheckProperty end to end on the virtual instrument, with the shipped circuits.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "common/VantixLibIF.h"
#include "common/protocol/Commands.h"
#include "lib/InitSub.h"
#include "lib/Kit.h"
#include "lib/Splash.h"
#include "lib/wire/CircuitFile.h"
#include "lib/wire/ExpectedSums.h"
#include "virtual/VirtualKit.h"

namespace vantix::test {
namespace {

// A virtual bus as the library's kit for the test's lifetime.
class VirtualBus {
public:
    // A refused option string is reported with its error text. EXPECT_TRUE does not leave the
    // constructor, so the kit is installed all the same and the destructor has something to undo.
    explicit VirtualBus(const std::string& options) {
        std::string error;
        ok = virt::configure(options, &error);
        EXPECT_TRUE(ok) << error;
        setKitForTesting(virt::kit());
    }
    // The device is closed while the virtual kit is still installed, and only then does null take
    // the kit away, so nothing stays open from one bus to the next.
    ~VirtualBus() {
        USB_Close();
        setKitForTesting(nullptr);
    }
    // A copy would close the device and take the kit away in its own destructor, while the
    // original was still in use.
    VirtualBus(const VirtualBus&) = delete;
    VirtualBus& operator=(const VirtualBus&) = delete;
    bool ok = false;
};

// What the application does from OpenUSB to the property query; returns the two results.
struct BringUp {
    // A result of -1 marks a step that was not reached: both stay so when OpenUSB fails, and only
    // property does when DownLoad fails.
    int32_t download = -1;
    int32_t property = -1;
    ModuleProperties props{};
    std::array<int32_t, 24> table{};
    std::array<int32_t, 2> counts{};
};
BringUp bringUp(const std::string& mode) {
    BringUp r;
    int32_t type = 0;
    if (OpenUSB(&type) != VANTIX_OK) return r;
    std::array<uint32_t, 2> info{};
    // The 8 bytes fill both words of info. The last argument is the highest index of the array,
    // here 1, and not its length.
    ReceiveData(cmd::kConfigModule, cmd::kReadHardwareInfo, 8, info.data(), 1);
    r.download = DownLoad(type, info[0], mode.c_str(), VANTIX_CIRCUIT_DIR);
    if (r.download != VANTIX_OK) return r;
    SendCommand(cmd::kConfigModule, cmd::kStartCircuit, 0, nullptr, -1);
    r.property = CheckProperty(type, &r.props, r.table.data(), r.counts.data());
    return r;
}

class VirtualInstrumentTest : public testing::Test {
protected:
    // The library is handed the address of a member, so TearDown must take it back before the
    // fixture, and quiet with it, is destroyed.
    void SetUp() override { setSplashForTesting(&quiet); }
    void TearDown() override { setSplashForTesting(nullptr); }

    // Progress that shows nothing, so the tests stay quiet on a terminal.
    struct Quiet final : Progress {
        void show(std::string_view, std::string_view) override {}
        void setProgress(int) override {}
        void close() override {}
    } quiet;
};

// Types 1 to 5 in the list run once, on the wide board, and types 6 to 9 run on both, which makes
// 4 + 8 = 12 sessions.
TEST_F(VirtualInstrumentTest, ApplicationModesDownloadAndReportTheirModules) {
    const std::vector<std::pair<int32_t, std::string>> modes{
        {1, "50MHz 8ch 2Kbit"},   {2, "50MHz 16ch 1Kbit"},   {4, "100MHz 16ch 1Kbit"},
        {5, "100MHz 8ch 2Kbit"},  {6, "100MHz 16ch 1Kbit"},  {7, "折返しテスト"},
        {8, "200MHz 8ch 32Kbit"}, {9, "66.6MHz 16ch 1Kbit"},
    };
    for (const auto& [type, mode] : modes) {
        for (const char* board : {"wide", "narrow"}) {
            if (type <= 5 && std::string(board) == "narrow") continue;  // the board does not matter there
            // A new bus for each pass: its destructor closes the device at the end of the loop
            // body, so the next type starts from a fresh OpenUSB.
            VirtualBus bus("type=" + std::to_string(type) + ",board=" + board);
            const BringUp r = bringUp(mode);
            EXPECT_EQ(r.download, VANTIX_OK) << type << " " << mode << " " << board;
            EXPECT_EQ(r.property, VANTIX_OK) << type << " " << mode << " " << board;
            // An OK result with nothing reported would pass the checks above. The counts also stay
            // 0 when the query was not reached.
            EXPECT_GT(r.counts[0] + r.counts[1], 0) << type << " " << mode;
        }
    }
}

// Every (mode, model) pair with a shipped file: the records match the modules the circuit has.
TEST_F(VirtualInstrumentTest, EveryShippedCircuitReportsItsModules) {
    const std::vector<std::string> modeNames{
        "200MHz 8ch 32Kbit",    "200MHz 8ch 256Kbit",    "100MHz 16ch 32Kbit", "100MHz 16ch 256Kbit",
        "外部ｸﾛｯｸ 16ch 32Kbit", "外部ｸﾛｯｸ 16ch 256Kbit", "100MHz 16ch 1Kbit",  "100MHz 8ch 2Kbit",
        "66.6MHz 16ch 1Kbit",   "66.6MHz 8ch 2Kbit",     "50MHz 16ch 1Kbit",   "50MHz 8ch 2Kbit",
        "信号発生 8ch 32Kbit",  "折返しテスト"};
    int pairs = 0;
    for (const std::string& mode : modeNames) {
        for (int32_t type = 1; type <= 9; ++type) {
            const auto base = wire::circuitBaseName(mode, type);
            ASSERT_TRUE(base) << mode;
            // A missing name has already failed the test. An empty name, or a file without an
            // expected sum, only means that this pair has no circuit, and the pair is skipped.
            if (base->empty() || !wire::expectedSum(type, std::string(*base) + ".ttf")) continue;
            ++pairs;
            VirtualBus bus("type=" + std::to_string(type));
            const BringUp r = bringUp(mode);
            ASSERT_EQ(r.download, VANTIX_OK) << mode << " on " << type;
            const virt::Circuit* circuit = virt::instrument()->circuit();
            ASSERT_NE(circuit, nullptr);
            EXPECT_EQ(circuit->name, *base);
            for (const virt::ModuleSpec& m : circuit->modules) {
                // The property arrays are indexed by the module's own number, not by its position
                // in the list, so the list may have gaps or any order.
                const int n = m.number;
                EXPECT_EQ(r.props.Kind[n], m.kind) << *base << " module " << n;
                EXPECT_EQ(r.props.Version[n], m.version) << *base << " module " << n;
                EXPECT_EQ(r.props.Revision[n], m.revision) << *base << " module " << n;
                EXPECT_EQ(r.props.ChannelCode[n], m.channelCode) << *base << " module " << n;
                EXPECT_EQ(r.props.DepthCode[n], m.depthCode) << *base << " module " << n;
                EXPECT_EQ(r.props.TrimFlag[n], m.trimFlag ? 1 : 0) << *base << " module " << n;
                EXPECT_EQ(r.props.DeepMemoryFlag[n], m.deepMemoryFlag ? 1 : 0) << *base << " module " << n;
            }
        }
    }
    // Fourteen modes times nine types give 126 candidates, and most are skipped. The fixed count
    // keeps the test from passing because too many were, and it has to change when a circuit or a
    // model is added.
    EXPECT_EQ(pairs, 36);  // every one of the thirty files, some under several models
}

// Each bus has its own block because a destructor takes away the installed kit: two buses alive
// together would end with the first removed pulling the kit from under the other. The first two
// faults stop at DownLoad, while the third passes it and shows up in the property query.
TEST_F(VirtualInstrumentTest, ConfigurationFaultsGiveTheirResults) {
    {
        VirtualBus bus("type=8,board=wide,nstatus=3");
        EXPECT_EQ(bringUp("200MHz 8ch 32Kbit").download, VANTIX_ERR_NSTATUS);
    }
    {
        VirtualBus bus("type=9,board=narrow,noconfdone");
        EXPECT_EQ(bringUp("66.6MHz 16ch 1Kbit").download, VANTIX_ERR_CONF_DONE);
    }
    {
        VirtualBus bus("type=8,badprops=depth");
        EXPECT_EQ(bringUp("200MHz 8ch 32Kbit").property, VANTIX_ERR_ANA_DEPTH);
    }
}

}  // namespace
}  // namespace vantix::test
