// SPDX-License-Identifier: MIT
// The FPGA configuration port of module 0: bitstreams through every download path, corruption,
// the configuration faults, and every shipped circuit file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "common/protocol/Commands.h"
#include "common/protocol/Status.h"
#include "tests/virtual/KitHost.h"
#include "virtual/Bitstream.h"

namespace vantix::virt {
namespace {

using test::ConfigPath;
using test::KitHost;

// Runs downloads against the configuration port and checks the two status bits together with the
// circuit the instrument then holds. Streams come either from the encoder, through
// KitHost::configure, or from circuit files, which readCircuitFile turns into lines for
// configureLines. A healthy download ends with both bits set, yet the circuit exists only after
// the start command. A damaged stream drops nSTATUS, while an incomplete one leaves nSTATUS high
// and CONF_DONE low.
constexpr uint32_t kHealthy = status::kConfNStatus | status::kConfDone;

// Modules 1 and 9 lie on either side of module 8, and module 1 is the one the tests probe for
// presence.
Circuit smallCircuit() {
    return Circuit{"KV-340_200m8ch32k",
                   {ModuleSpec{1, 1, 4, 1, 3, 11, true, false}, ModuleSpec{9, 2, 4, 4, 3, 15, false, false}}};
}

TEST(VirtualConfig, ValidStreamRaisesConfDoneOnEveryPath) {
    const auto stream = encodeBitstream(smallCircuit(), 20000, 3);
    for (ConfigPath path : {ConfigPath::Older, ConfigPath::Newer8, ConfigPath::Block}) {
        SCOPED_TRACE(static_cast<int>(path));
        ASSERT_TRUE(configure("clock=manual"));
        KitHost host;
        EXPECT_EQ(host.configure(stream, path), kHealthy);
        // Modules appear only once the circuit is started.
        EXPECT_EQ(host.readWords(1, cmd::kReadStatus, 8), (std::vector<uint32_t>{0, 0}));
        host.send(0, cmd::kStartCircuit);
        ASSERT_NE(instrument()->circuit(), nullptr);
        EXPECT_EQ(instrument()->circuit()->name, "KV-340_200m8ch32k");
        // A module that is absent answers its status request with two zero words, so a nonzero
        // second word shows that module 1 now exists.
        EXPECT_NE(host.readWords(1, cmd::kReadStatus, 8).at(1), 0u);
    }
}

TEST(VirtualConfig, CorruptOrShortStreamIsRefused) {
    const auto stream = encodeBitstream(smallCircuit(), 20000, 3);
    ASSERT_TRUE(configure("clock=manual"));
    // One host and device serve all three paths, so each new download also has to clear the
    // failure left by the one before.
    KitHost host;
    for (ConfigPath path : {ConfigPath::Older, ConfigPath::Newer8, ConfigPath::Block}) {
        SCOPED_TRACE(static_cast<int>(path));
        auto corrupt = stream;
        // A single flipped bit is enough to be refused; the change is made on a copy so that the
        // next path starts from the intact stream.
        corrupt[corrupt.size() / 2] ^= 0x10;
        EXPECT_EQ(host.configure(corrupt, path), 0u);  // nSTATUS low, CONF_DONE low
        host.send(0, cmd::kStartCircuit);
        EXPECT_EQ(instrument()->circuit(), nullptr);

        // The four closing commands add just 32 zero bytes, far fewer than the 600 removed, so the
        // stream stays incomplete.
        const std::vector<uint8_t> truncated(stream.begin(), stream.end() - 600);
        EXPECT_EQ(host.configure(truncated, path), status::kConfNStatus);
    }
}

TEST(VirtualConfig, NewConfigurationRemovesTheRunningCircuit) {
    ASSERT_TRUE(configure("clock=manual"));
    KitHost host;
    ASSERT_EQ(host.load(smallCircuit()), kHealthy);
    ASSERT_NE(instrument()->circuit(), nullptr);
    // The begin command alone removes the circuit, before a single configuration byte is sent.
    host.send(0, cmd::kConfigBegin);
    EXPECT_EQ(instrument()->circuit(), nullptr);
    EXPECT_EQ(host.readWords(1, cmd::kReadStatus, 8), (std::vector<uint32_t>{0, 0}));
    EXPECT_EQ(host.readWords(0, cmd::kConfigStatus, 8).at(0), status::kConfNStatus);
}

TEST(VirtualConfig, ConfigurationFaults) {
    const auto stream = encodeBitstream(smallCircuit(), 4000, 3);
    ASSERT_TRUE(configure("clock=manual,noconfdone"));
    {
        // The inner scope closes this host before the next configure call replaces the bus.
        KitHost host;
        EXPECT_EQ(host.configure(stream, ConfigPath::Block), status::kConfNStatus);
        host.send(0, cmd::kStartCircuit);
        EXPECT_EQ(instrument()->circuit(), nullptr);
    }
    // nSTATUS drops at the second status read of the download and stays low.
    ASSERT_TRUE(configure("clock=manual,nstatus=2"));
    KitHost host;
    host.send(0, cmd::kConfigBegin);
    EXPECT_EQ(host.readWords(0, cmd::kConfigStatus, 8).at(0), status::kConfNStatus);
    EXPECT_EQ(host.readWords(0, cmd::kConfigStatus, 8).at(0), 0u);
    // configure begins a new download and reads the status once, so a fault set for the second
    // read is not reached.
    EXPECT_EQ(host.configure(stream, ConfigPath::Block), status::kConfNStatus | status::kConfDone);
    // Moved to the first read, the fault hits the single status read that configure makes.
    instrument()->faults().dropNStatusAt = 1;
    EXPECT_EQ(host.configure(stream, ConfigPath::Block), 0u);
}

// The values of a circuit file, line by line, as the download reads them.
std::vector<std::vector<uint8_t>> readCircuitFile(const std::filesystem::path& file, std::size_t perLine) {
    std::ifstream in(file, std::ios::binary);
    std::vector<std::string> text;
    for (std::string line; std::getline(in, line);) {
        // Binary mode keeps the carriage return of CRLF files, which would otherwise add to the
        // length used for counting fields.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        text.push_back(line);
    }
    std::vector<std::vector<uint8_t>> lines;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A field is three digits and a separator, so n fields take 4n - 1 characters: a last line
        // of 11 characters holds (11 + 1) / 4 = 3 values. Earlier lines are read up to perLine
        // values.
        const std::size_t fields = i + 1 == text.size() ? (text[i].size() + 1) / 4 : perLine;
        std::vector<uint8_t> values;
        // The length check stops at the last complete field, so a line shorter than expected gives
        // fewer values instead of a failed conversion.
        for (std::size_t f = 0; f < fields && 4 * f + 3 <= text[i].size(); ++f)
            values.push_back(static_cast<uint8_t>(std::stoi(text[i].substr(4 * f, 3))));
        lines.push_back(values);
    }
    return lines;
}

TEST(VirtualConfig, EveryShippedCircuitConfiguresByItsDownloadPath) {
    std::vector<std::filesystem::path> files;
    // Iterating a directory that does not exist would throw; this way the list stays empty and the
    // test is skipped.
    if (std::filesystem::is_directory(VANTIX_CIRCUIT_DIR))
        for (const auto& entry : std::filesystem::directory_iterator(VANTIX_CIRCUIT_DIR))
            if (entry.path().extension() == ".ttf") files.push_back(entry.path());
    if (files.empty()) GTEST_SKIP() << "no circuit files in " << VANTIX_CIRCUIT_DIR;
    // Directory iteration has no fixed order, so sorting makes runs repeatable.
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        const std::string name = file.stem().string();
        SCOPED_TRACE(name);
        // The name picks both the device type and the paths: TEST-340 counts as newer and is sent
        // two ways, TEST-120 goes by the older path.
        const bool newer = name.starts_with("KV-") || name.starts_with("TEST-3");
        const std::vector<ConfigPath> paths =
            newer ? std::vector{ConfigPath::Newer8, ConfigPath::Block} : std::vector{ConfigPath::Older};
        for (ConfigPath path : paths) {
            ASSERT_TRUE(configure(newer ? "type=8,clock=manual" : "type=4,clock=manual"));
            KitHost host;
            // The line length has to match the one configureLines uses for this path, or values
            // would be padded or lost.
            auto lines = readCircuitFile(file, path == ConfigPath::Older ? 77 : 16);
            EXPECT_EQ(host.configureLines(lines, path), kHealthy);
            host.send(0, cmd::kStartCircuit);
            ASSERT_NE(instrument()->circuit(), nullptr);
            // The stream itself carries the circuit's name, which must equal the file name without
            // its extension.
            EXPECT_EQ(instrument()->circuit()->name, name);
            // One flipped value in the middle of the file is caught.
            lines[lines.size() / 2][3] ^= 0x01;
            EXPECT_EQ(host.configureLines(lines, path) & status::kConfNStatus, 0u);
        }
    }
}

}  // namespace
}  // namespace vantix::virt
