// SPDX-License-Identifier: MIT
// The decoders' descriptions: what the decoder dialog lists and the command line checks against.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "decode/Decoders.h"
#include "tests/decode/TestDecoders.h"

namespace vantix::decode {
namespace {

TEST(Catalogue, ListsTheInstalledDecodersSortedWithTheirChannelsOptionsAndRows) {
    std::string error = "unset";
    const auto& all = installedDecoders(&error);
    EXPECT_EQ(error, "");
    ASSERT_GT(all.size(), 100u);
    EXPECT_TRUE(
        std::is_sorted(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.id < b.id; }));

    const auto uart = std::find_if(all.begin(), all.end(), [](const auto& d) { return d.id == "uart"; });
    ASSERT_NE(uart, all.end());
    EXPECT_EQ(uart->name, "UART");
    EXPECT_FALSE(uart->longName.empty());
    EXPECT_FALSE(uart->desc.empty());
    EXPECT_TRUE(uart->readsSamples());
    ASSERT_NE(uart->channel("rx"), nullptr);
    EXPECT_EQ(uart->channel("rx")->name, "RX");
    EXPECT_FALSE(uart->channel("rx")->required);
    ASSERT_NE(uart->option("baudrate"), nullptr);
    EXPECT_EQ(uart->option("baudrate")->defaultValue, OptionValue(int64_t{115200}));
    ASSERT_NE(uart->option("parity"), nullptr);
    EXPECT_EQ(uart->option("parity")->defaultValue, OptionValue(std::string("none")));
    const auto& parities = uart->option("parity")->values;
    EXPECT_NE(std::find(parities.begin(), parities.end(), OptionValue(std::string("odd"))), parities.end());
    const int rxData = uart->rowIndex("rx-data");
    ASSERT_GE(rxData, 0);
    EXPECT_EQ(uart->rowOfClass(uart->classIndex("rx-data")), rxData);
}

TEST(Catalogue, EveryClassOfEveryDecoderIsInExactlyOneRow) {
    for (const auto& d : installedDecoders()) {
        std::vector<int> seen(d.classes.size(), 0);
        for (const auto& row : d.rows) {
            for (int c : row.classes) ++seen[c];
        }
        for (size_t c = 0; c < seen.size(); ++c)
            EXPECT_EQ(seen[c], 1) << d.id << " class " << d.classes[c].id;
    }
}

TEST(Catalogue, FindsOneDecoderByIdAndNamesAnUnknownOne) {
    const DecoderInfo* i2c = findDecoder("i2c");
    ASSERT_NE(i2c, nullptr);
    ASSERT_EQ(i2c->channels.size(), 2u);
    EXPECT_TRUE(i2c->channels[0].required && i2c->channels[1].required);
    EXPECT_EQ(findDecoder("i2c"), i2c);  // the same description, kept

    const DecoderInfo* eeprom = findDecoder("eeprom24xx");
    ASSERT_NE(eeprom, nullptr);
    EXPECT_FALSE(eeprom->readsSamples());
    EXPECT_NE(std::find(eeprom->inputs.begin(), eeprom->inputs.end(), "i2c"), eeprom->inputs.end());

    for (const char* bad : {"no_such_decoder", "", "../uart", "common"}) {
        std::string error;
        EXPECT_EQ(findDecoder(bad, &error), nullptr) << bad;
        EXPECT_EQ(error, "unknown decoder '" + std::string(bad) + "'");
    }
}

// Loading a decoder imports the Python module of its name: a name that is no installed decoder must
// never be imported. The module beside the tests' decoders leaves a mark when it is.
TEST(Catalogue, ANameThatIsNoDecoderIsNotImported) {
    const std::string mark = ::testing::TempDir() + "vantix-import-mark-" + std::to_string(::getpid());
    std::filesystem::remove(mark);
    ASSERT_EQ(setenv("VANTIX_IMPORT_MARK", mark.c_str(), 1), 0);
    for (const char* name : {"vantix_import_mark", "this"}) {
        std::string error;
        EXPECT_EQ(findDecoder(name, &error), nullptr) << name;
        EXPECT_EQ(error, "unknown decoder '" + std::string(name) + "'");
    }
    EXPECT_FALSE(std::filesystem::exists(mark));
    unsetenv("VANTIX_IMPORT_MARK");
}

// The command line ends on SIGINT itself and stops on a closed pipe; starting the embedded Python
// must leave that handling alone.
TEST(Catalogue, StartingTheLibraryKeepsTheProcessSignalHandlers) {
    constexpr int kSignals[] = {SIGINT, SIGPIPE, SIGXFSZ};
    struct sigaction before[3] = {};
    for (int i = 0; i < 3; ++i) sigaction(kSignals[i], nullptr, &before[i]);
    installedDecoders();
    for (int i = 0; i < 3; ++i) {
        struct sigaction after {};
        sigaction(kSignals[i], nullptr, &after);
        EXPECT_EQ(after.sa_handler, before[i].sa_handler) << "signal " << kSignals[i];
    }
}

}  // namespace
}  // namespace vantix::decode
