// SPDX-License-Identifier: MIT
// The software trigger: sigrok-cli's syntax, and the search for a match with room for the window.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "session/Trigger.h"

namespace vantix::session {
namespace {

// One analyzer slot: CH1 high on [100, 200) and [300, 301), CH2 high from 150 on.
SlotView fixture() {
    static uint8_t slot[VANTIX_CHANNELS][VANTIX_SAMPLES_PER_CHANNEL] = {};
    for (int i = 100; i < 200; ++i) slot[0][i] = 1;
    slot[0][300] = 1;
    for (int i = 150; i < 1000; ++i) slot[1][i] = 1;
    return slot;
}

TEST(Trigger, ParsesSigrokSyntaxByNameNumberOrCHn) {
    const std::vector<std::string> names = {"CLK", "DATA"};
    std::string error;
    const auto trigger = parseTrigger("CLK=r,CH2=0,3=e,4=1,DATA=f", names, 8, &error);
    ASSERT_TRUE(trigger) << error;
    ASSERT_EQ(trigger->terms.size(), 5u);
    EXPECT_EQ(trigger->terms[0].channel, 0);
    EXPECT_EQ(trigger->terms[0].condition, Condition::Rising);
    EXPECT_EQ(trigger->terms[1].condition, Condition::Low);
    EXPECT_EQ(trigger->terms[2].channel, 2);
    EXPECT_EQ(trigger->terms[2].condition, Condition::Edge);
    EXPECT_EQ(trigger->terms[3].condition, Condition::High);
    EXPECT_EQ(trigger->terms[4].channel, 1);
    for (const char* bad : {"", "CH1", "CH1=x", "CH9=r", "0=r", "CLK=r,", "NOPE=1"}) {
        EXPECT_FALSE(parseTrigger(bad, names, 8, &error)) << bad;
    }
    EXPECT_FALSE(parseTrigger("CH1=rr", names, 8, &error));
    EXPECT_EQ(error, "'CH1=rr' is not CHANNEL=CONDITION (a channel of 1..8 or its name; 0, 1, r, f or e)");
}

TEST(Trigger, FindsTheFirstMatchWithRoomForTheWindow) {
    struct Case {
        const char* text;
        int64_t length;
        int64_t pre;
        int64_t expected;  // -1: no match
    };
    const std::array<Case, 10> cases = {{
        {"1=r", 100, 0, 100},
        {"1=f", 100, 0, 200},
        {"1=e", 100, 0, 100},
        {"1=r,2=1", 100, 0, 300},  // ANDed: the rising edge while CH2 is high
        {"1=1,2=1", 100, 0, 150},
        {"1=r", 100, 50, 100},
        {"1=r", 100, 150, 300},  // 100 has no room for 150 samples before it
        {"1=r", 1000, 10, -1},   // 300 is the last rising edge: 690 after it do not fit
        {"1=r", 1100, 0, -1},
        {"1=0,2=0", 100, 0, 0},  // a level matches at the first sample
    }};
    const SlotView slot = fixture();
    for (const auto& c : cases) {
        std::string error;
        const auto trigger = parseTrigger(c.text, {}, 8, &error);
        ASSERT_TRUE(trigger) << error;
        const auto found = findTrigger(*trigger, slot, 1000, c.length, c.pre);
        EXPECT_EQ(found ? found->trigger : -1, c.expected) << c.text << " " << c.length << " " << c.pre;
        if (found) {
            EXPECT_EQ(found->first, found->trigger - c.pre);
        }
    }
    EXPECT_EQ(preTriggerSamples(1000, 25), 250);
    EXPECT_EQ(preTriggerSamples(999, 50), 499);
}

}  // namespace
}  // namespace vantix::session
