// SPDX-License-Identifier: MIT
// The viewer's side file: what it writes reads back as written, and damaged or foreign content is
// refused or skipped line by line, never taken for something else.
#include <gtest/gtest.h>

#include "viewer/ViewState.h"

namespace vantix::viewer {
namespace {

TEST(ViewState, ReadsBackWhatItWrites) {
    ViewState state;
    state.channels = {"CLK", "TX data", "名前"};
    state.hidden = {false, true, false};
    state.cursors[0] = 1043;
    state.cursors[1] = 0;
    state.decoders = {"uart:rx=CH2:baudrate=115200:format=ascii", "i2c:scl=CH1:sda=CH3,eeprom24xx"};
    const std::string text = formatViewState(state);
    EXPECT_EQ(text,
              "vantix-view 1\nchannel shown CLK\nchannel hidden TX data\nchannel shown 名前\ncursor A 1043\n"
              "cursor B 0\ndecoder uart:rx=CH2:baudrate=115200:format=ascii\n"
              "decoder i2c:scl=CH1:sda=CH3,eeprom24xx\n");
    std::string error;
    const auto read = parseViewState(text, &error);
    ASSERT_TRUE(read) << error;
    EXPECT_EQ(read->channels, state.channels);
    EXPECT_EQ(read->hidden, state.hidden);
    EXPECT_EQ(read->cursors[0], 1043);
    EXPECT_EQ(read->cursors[1], 0);
    EXPECT_EQ(read->decoders, state.decoders);

    // A name with a line break cannot add a line of its own.
    ViewState forged;
    forged.channels = {"A\ndecoder x", "B"};
    const auto back = parseViewState(formatViewState(forged), &error);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->channels, (std::vector<std::string>{"A?decoder x", "B"}));
    EXPECT_TRUE(back->decoders.empty());
    EXPECT_EQ(viewStatePath("/data/run.sr"), "/data/run.sr.vantix-view");
}

TEST(ViewState, RefusesForeignFilesAndSkipsDamagedLines) {
    struct Refused {
        std::string text, reason;
    };
    const Refused refused[] = {
        {"", "表示状態のファイルではありません"},
        {"[device 1]\ncapturefile=logic-1\n", "表示状態のファイルではありません"},
        {"vantix-view x\n", "表示状態のファイルではありません"},
        {"vantix-view 2\ncursor A 5\n", "新しい版の表示状態です"},
        {"vantix-view 1\n" + std::string(kViewStateMaxBytes, 'x'), "ファイルが大きすぎます"},
    };
    for (const Refused& r : refused) {
        std::string error;
        EXPECT_FALSE(parseViewState(r.text, &error)) << r.text.substr(0, 40);
        EXPECT_EQ(error, r.reason);
    }

    std::string error;
    const auto state = parseViewState(
        "vantix-view 1\r\nchannel shown CH1\r\nchannel maybe CH2\nchannel hidden\ncursor A -5\ncursor A 12x\n"
        "cursor C 4\ncursor B 99999999999999999999\ncursor B 7\nrun rm -rf /\ndecoder\ndecoder uart:rx=CH1\n"
        "decoder bad\x01line\n\x00\xff\n",
        &error);
    ASSERT_TRUE(state) << error;
    EXPECT_EQ(state->channels, std::vector<std::string>{"CH1"});
    EXPECT_EQ(state->hidden, std::vector<bool>{false});
    EXPECT_FALSE(state->cursors[0]);
    EXPECT_EQ(state->cursors[1], 7);
    EXPECT_EQ(state->decoders, std::vector<std::string>{"uart:rx=CH1"});

    std::string many = "vantix-view 1\n";
    for (int i = 0; i < 1000; ++i) many += "channel shown C" + std::to_string(i) + "\ndecoder uart\n";
    const auto capped = parseViewState(many, &error);
    ASSERT_TRUE(capped);
    EXPECT_EQ(capped->channels.size(), 64u);
    EXPECT_EQ(capped->decoders.size(), 64u);
}

}  // namespace
}  // namespace vantix::viewer
