// SPDX-License-Identifier: MIT
// A temporary circuit folder, a recording progress display and an opened scripted kit.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/VantixLibIF.h"
#include "lib/InitSub.h"
#include "lib/Splash.h"
#include "tests/support/ScriptedKit.h"

namespace vantix::test {

// Records what a download does with its progress display.
class RecordingProgress final : public Progress {
public:
    std::vector<std::string> events;
    bool shown = false;
    void show(std::string_view caption, std::string_view message) override {
        events.push_back("show " + std::string(caption) + " / " + std::string(message));
        shown = true;
    }
    void setProgress(int position) override { events.push_back("progress " + std::to_string(position)); }
    void close() override {
        events.push_back("close");
        shown = false;
    }
};

// A folder under the system's temporary directory, removed with its contents.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vantix-dl-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
        path_ = pattern;
    }
    ~TempFolder() { std::filesystem::remove_all(path_); }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // The folder text as DownLoad takes it: ending with the separator.
    std::string folder() const { return path_.string() + "/"; }
    void write(const std::string& name, const std::string& text) const {
        std::ofstream(path_ / name, std::ios::binary) << text;
    }
    std::filesystem::path path(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// One command frame as it went out: endpoint, command code and payload.
struct Frame {
    uint8_t endpoint;
    int32_t code;
    std::vector<uint8_t> payload;
};

class DownloadTest : public testing::Test {
protected:
    void SetUp() override {
        setSplashForTesting(&progress);
        kit.replier = [this](uint16_t request, std::span<uint8_t> reply) {
            if ((request & 0x0FFF) != 245) return 0;
            ++statusReads;
            if (statusFails) return -1;
            reply[0] = confStatus;
            return static_cast<int>(reply.size());
        };
    }
    void TearDown() override { setSplashForTesting(nullptr); }

    void open() {
        int32_t type = 0;
        ASSERT_EQ(OpenUSB(&type), VANTIX_OK);
    }
    // Download with the fixture sums instead of the shipped table.
    int32_t download(int32_t type, uint32_t board, const std::string& mode) {
        return downloadCircuit(type, board, mode.c_str(), dir.folder().c_str(),
                               [this](int32_t, std::string_view name) -> std::optional<uint32_t> {
                                   const auto it = sums.find(std::string(name));
                                   if (it == sums.end()) return std::nullopt;
                                   return it->second;
                               });
    }
    // The command frames sent, in order (reads' requests included).
    std::vector<Frame> frames() const {
        std::vector<Frame> out;
        for (const Transfer& t : kit.transfers) {
            if ((t.endpoint & 0x80) != 0 || t.data.size() < 2) continue;
            out.push_back({t.endpoint, (t.data[0] | (t.data[1] << 8)) & 0x0FFF,
                           std::vector<uint8_t>(t.data.begin() + 2, t.data.end())});
        }
        return out;
    }

    ScriptedKit kit;
    RecordingProgress progress;
    TempFolder dir;
    std::map<std::string, uint32_t> sums;
    uint8_t confStatus = 0x06;  // nSTATUS and CONF_DONE
    bool statusFails = false;
    int statusReads = 0;
};

}  // namespace vantix::test
