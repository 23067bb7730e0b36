// SPDX-License-Identifier: MIT
// Shared helpers of the readout and upload tests: an open scripted device, a recording
// progress display and one static capture buffer with a canary fill.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/VantixLibIF.h"
#include "lib/Splash.h"
#include "tests/support/ScriptedKit.h"

namespace vantix::test {

inline constexpr uint8_t kCanary = 0x5A;

// Records every call as text: "show <caption>|<message>", "<position>", "close".
class RecordingProgress final : public Progress {
public:
    void show(std::string_view caption, std::string_view message) override {
        events.push_back("show " + std::string(caption) + "|" + std::string(message));
    }
    void setProgress(int position) override { events.push_back(std::to_string(position)); }
    void close() override { events.push_back("close"); }
    std::vector<std::string> events;
};

// The application's 64 MiB sample array.
inline CaptureBuffer& captureBuffer() {
    static CaptureBuffer buffer;
    return buffer;
}
inline uint8_t* captureBytes() {
    return &captureBuffer()[0][0][0];
}
inline uint8_t* slotBytes(int32_t slot) {
    return &captureBuffer()[slot][0][0];
}

// True when every byte of the buffer still holds the canary.
inline bool untouched() {
    static const std::array<uint8_t, 1 << 16> canary = [] {
        std::array<uint8_t, 1 << 16> a{};
        a.fill(kCanary);
        return a;
    }();
    const uint8_t* p = captureBytes();
    for (size_t at = 0; at < sizeof(CaptureBuffer); at += canary.size()) {
        if (std::memcmp(p + at, canary.data(), canary.size()) != 0) return false;
    }
    return true;
}

// An open scripted device with a recording progress display installed.
class DeviceTest : public testing::Test {
protected:
    void SetUp() override {
        int32_t type = 0;
        ASSERT_EQ(OpenUSB(&type), VANTIX_OK);
        kit.transfers.clear();
        setSplashForTesting(&progress);
    }
    void TearDown() override { setSplashForTesting(nullptr); }

    // Command codes of the OUT transfers, in order.
    std::vector<int32_t> codes() const {
        std::vector<int32_t> out;
        for (uint16_t w : kit.commandWords()) out.push_back(w & 0x0FFF);
        return out;
    }

    ScriptedKit kit;
    RecordingProgress progress;
};

}  // namespace vantix::test
