// SPDX-License-Identifier: MIT
// Fixture circuits and a configuration port that records what the command plan does.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "common/protocol/Commands.h"
#include "lib/wire/CircuitFile.h"

namespace vantix::test {

// Deterministic fixture values: line `seed`, field i.
struct Fixture {
    static uint8_t value(int i, int seed) { return static_cast<uint8_t>((seed * 31 + i * 7 + 1) % 256); }
    static std::vector<uint8_t> values(int n, int seed) {
        std::vector<uint8_t> v;
        for (int i = 0; i < n; ++i) v.push_back(value(i, seed));
        return v;
    }
    static uint32_t sum(int n, int seed) {
        uint32_t s = 0;
        for (int i = 0; i < n; ++i) s += value(i, seed);
        return s;
    }
    // One line of n fields, each with its separator.
    static std::string line(int n, int seed) {
        std::string text;
        char field[8];
        for (int i = 0; i < n; ++i) {
            std::snprintf(field, sizeof field, "%3d,", value(i, seed));
            text += field;
        }
        return text;
    }
    // An image as the parser would build it: `lines` lines, the last one holding `last`.
    static wire::CircuitImage image(std::size_t lines, int perLine, std::vector<uint8_t> last) {
        wire::CircuitImage image;
        image.lines = lines;
        for (std::size_t k = 0; k + 1 < lines; ++k) {
            const std::vector<uint8_t> v = values(perLine, static_cast<int>(k));
            image.body.insert(image.body.end(), v.begin(), v.end());
        }
        image.last = std::move(last);
        return image;
    }
};

class PlanRecorder final : public wire::ConfigPort {
public:
    struct Send {
        int32_t code;
        std::vector<uint8_t> bytes;
    };
    std::vector<Send> sends;
    // "show", "progress N", "status", "close", in order; each with the sends made before it.
    std::vector<std::string> events;
    std::vector<std::size_t> sendsBefore;
    // Replies of successive status reads; nSTATUS and CONF_DONE once they run out.
    std::deque<uint8_t> statusReplies;

    void send(int32_t code, std::span<const uint8_t> bytes) override {
        sends.push_back({code, std::vector<uint8_t>(bytes.begin(), bytes.end())});
    }
    uint8_t readStatus() override {
        note("status");
        if (statusReplies.empty()) return 0x06;
        const uint8_t r = statusReplies.front();
        statusReplies.pop_front();
        return r;
    }
    void showProgress() override { note("show"); }
    void setProgress(int position) override { note("progress " + std::to_string(position)); }
    void closeProgress() override { note("close"); }

    int countEvents(const std::string& name) const {
        return static_cast<int>(std::count(events.begin(), events.end(), name));
    }
    // Lines sent (at sendsPerLine commands each after 241) when each checkpoint read the status.
    std::vector<std::size_t> statusAfterLines(std::size_t sendsPerLine) const {
        std::vector<std::size_t> lines;
        for (std::size_t i = 0; i < events.size() && events[i] != "close"; ++i) {
            if (events[i] == "status") lines.push_back((sendsBefore[i] - 1) / sendsPerLine);
        }
        return lines;
    }
    // Lines sent when each progress position was set.
    std::vector<std::pair<std::size_t, int>> progressAfterLines(std::size_t sendsPerLine) const {
        std::vector<std::pair<std::size_t, int>> out;
        for (std::size_t i = 0; i < events.size(); ++i) {
            if (events[i].rfind("progress ", 0) == 0) {
                out.emplace_back((sendsBefore[i] - 1) / sendsPerLine, std::stoi(events[i].substr(9)));
            }
        }
        return out;
    }
    // From sends[first]: one 244 per last-line value, four zero 242, then close and the final status.
    void expectTail(std::size_t first, const std::vector<uint8_t>& last) const {
        ASSERT_EQ(sends.size(), first + last.size() + 4);
        for (std::size_t i = 0; i < last.size(); ++i) {
            EXPECT_EQ(sends[first + i].code, cmd::kConfigData1);
            EXPECT_EQ(sends[first + i].bytes, (std::vector<uint8_t>{last[i], 0, 0, 0, 0, 0, 0, 0}));
        }
        for (std::size_t i = first + last.size(); i < sends.size(); ++i) {
            EXPECT_EQ(sends[i].code, cmd::kConfigData8);
            EXPECT_EQ(sends[i].bytes, std::vector<uint8_t>(8, 0));
        }
        ASSERT_GE(events.size(), 2u);
        EXPECT_EQ(events[events.size() - 2], "close");
        EXPECT_EQ(events.back(), "status");
        EXPECT_EQ(sendsBefore[events.size() - 2], sends.size()) << "closed after the last command";
    }

private:
    void note(std::string event) {
        events.push_back(std::move(event));
        sendsBefore.push_back(sends.size());
    }
};

}  // namespace vantix::test
