// SPDX-License-Identifier: MIT
// DownLoad of shipped circuit files with the library's own sum table, on each transfer path.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/lib_download/DownloadFixture.h"

namespace vantix::test {
namespace {

// The configuration bytes of a file read plainly: per line, the first `perLine` 3-digit fields
// (every field of the last line).
std::vector<uint8_t> plainValues(const std::string& path, std::size_t perLine) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    std::vector<uint8_t> values;
    for (std::size_t n = 0; n < lines.size(); ++n) {
        const std::size_t count = n + 1 == lines.size() ? (lines[n].size() + 1) / 4 : perLine;
        for (std::size_t i = 0; i < count; ++i)
            values.push_back(static_cast<uint8_t>(std::stoi(lines[n].substr(4 * i, 3))));
    }
    return values;
}

struct ShippedCase {
    const char* mode;
    int32_t type;
    uint32_t board;
    const char* file;
    std::size_t perLine;
};

TEST_F(DownloadTest, ShippedCircuitsGoOutByteForByte) {
    open();
    const std::vector<ShippedCase> cases{
        {"折返しテスト", 1, 0, "TEST-110.ttf", 77},
        {"100MHz 8ch 2Kbit", 5, 0x00020000, "100M8C8Z2K_D.ttf", 77},
        {"200MHz 8ch 32Kbit", 8, 0x00010000, "KV-340_200m8ch32k.ttf", 16},
        {"100MHz 16ch 256Kbit", 8, 0x00020000, "KV-340_100m16ch256k.ttf", 16},
        {"66.6MHz 8ch 2Kbit", 9, 0x00020000, "KV-310_66m8ch2k.ttf", 16},
    };
    for (const ShippedCase& c : cases) {
        kit.transfers.clear();
        progress.events.clear();
        ASSERT_EQ(DownLoad(c.type, c.board, c.mode, VANTIX_CIRCUIT_DIR), VANTIX_OK) << c.file;
        // Data commands in order, less the four zero 242 at the end; 244 carries one byte.
        std::vector<uint8_t> sent;
        const std::vector<Frame> all = frames();
        ASSERT_GT(all.size(), 5u);
        for (std::size_t i = 0; i + 5 < all.size(); ++i) {
            const Frame& f = all[i];
            if (f.code == 242 || f.code == 246) sent.insert(sent.end(), f.payload.begin(), f.payload.end());
            if (f.code == 243) sent.insert(sent.end(), f.payload.begin(), f.payload.begin() + 5);
            if (f.code == 244) sent.push_back(f.payload[0]);
        }
        EXPECT_EQ(sent, plainValues(std::string(VANTIX_CIRCUIT_DIR) + c.file, c.perLine)) << c.file;
        EXPECT_EQ(progress.events.front(),
                  "show ダウンロード / ロジックアナライザ回路をダウンロードしています。");
        EXPECT_EQ(progress.events[progress.events.size() - 2], "progress 100") << c.file;
        EXPECT_EQ(progress.events.back(), "close");
    }
}

}  // namespace
}  // namespace vantix::test
