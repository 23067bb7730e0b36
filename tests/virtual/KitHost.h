// SPDX-License-Identifier: MIT
// A minimal host for the virtual instrument's tests: it reaches the device only through the
// kit table, framing commands as the library does.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "virtual/VirtualKit.h"

namespace vantix::virt::test {

// The configuration paths of a download: which commands carry the configuration bytes.
enum class ConfigPath { Older, Newer8, Block };

class KitHost {
public:
    // Open a driver, and register the first device on the bus if there is one.
    KitHost();
    ~KitHost();
    KitHost(const KitHost&) = delete;
    KitHost& operator=(const KitHost&) = delete;

    bool registered() const { return device_ != 0; }
    // A command frame with 32-bit payload words, on the pipe the library would pick.
    bool send(int module, int code, std::initializer_list<uint32_t> payload = {});
    bool sendBytes(int module, int code, std::span<const uint8_t> payload);
    // A request and its reply; nullopt when either transfer fails.
    std::optional<std::vector<uint8_t>> read(int module, int code, std::size_t bytes);
    // The reply as 32-bit words (zero where it fell short); empty on failure.
    std::vector<uint32_t> readWords(int module, int code, std::size_t bytes);

    // Send configuration lines as a download does (every line but the last by the path, the last
    // one value per command 244, then four zero commands 242); the status byte of command 245.
    uint32_t configureLines(const std::vector<std::vector<uint8_t>>& lines, ConfigPath path);
    // The same for a byte stream cut into lines of the path's length.
    uint32_t configure(std::span<const uint8_t> values, ConfigPath path);
    // Configure with an encoded circuit and start it (command 224); the 245 status byte.
    uint32_t load(const Circuit& circuit, ConfigPath path = ConfigPath::Block, std::size_t bodyBytes = 4096);

private:
    void* driver_ = nullptr;
    uint32_t device_ = 0;
};

// Little-endian 32-bit word i of a byte buffer.
uint32_t wordAt(std::span<const uint8_t> bytes, std::size_t i);

}  // namespace vantix::virt::test
