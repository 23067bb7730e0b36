// SPDX-License-Identifier: MIT
// Packed logic samples for the decoding tests (sample-major, unitSize bytes a sample, bit c =
// channel c), drawn as the virtual instrument's serial sources draw them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vantix::decode::test {

class Waveform {
public:
    Waveform(int unitSize, uint64_t idleMask) : unitSize_(unitSize), level_(idleMask) {}

    // Holds the current levels for n samples.
    void hold(uint64_t n) {
        for (uint64_t i = 0; i < n; ++i) {
            for (int b = 0; b < unitSize_; ++b) bytes_.push_back(static_cast<uint8_t>(level_ >> (8 * b)));
        }
    }
    void set(int bit, bool high) {
        level_ = high ? level_ | (uint64_t{1} << bit) : level_ & ~(uint64_t{1} << bit);
    }

    // 8N1, LSB first, idle high; bitSamples samples a bit.
    void uart(int bit, const std::string& text, uint64_t bitSamples) {
        for (const unsigned char ch : text) {
            set(bit, false);
            hold(bitSamples);
            for (int i = 0; i < 8; ++i) {
                set(bit, (ch >> i) & 1);
                hold(bitSamples);
            }
            set(bit, true);
            hold(bitSamples);
        }
    }

    // Mode 0, MSB first, chip select low around all bytes; half a clock is halfSamples samples.
    void spi(int clk, int mosi, int cs, const std::vector<uint8_t>& data, uint64_t halfSamples) {
        set(cs, false);
        hold(halfSamples);
        for (const uint8_t byte : data) {
            for (int i = 7; i >= 0; --i) {
                set(mosi, (byte >> i) & 1);
                hold(halfSamples);
                set(clk, true);
                hold(halfSamples);
                set(clk, false);
            }
        }
        hold(halfSamples);
        set(cs, true);
        hold(halfSamples);
    }

    // One write: start, address + W, the bytes (each ACKed), stop; SDA changes mid-way through SCL low.
    void i2cWrite(int scl, int sda, int address, const std::vector<uint8_t>& data, uint64_t quarter) {
        set(sda, false);  // start: SDA falls while SCL is high
        hold(2 * quarter);
        std::vector<uint8_t> bytes{static_cast<uint8_t>(address << 1)};
        bytes.insert(bytes.end(), data.begin(), data.end());
        for (const uint8_t byte : bytes) {
            for (int i = 8; i >= 0; --i) {
                set(scl, false);
                hold(quarter);
                set(sda, i > 0 && ((byte >> (i - 1)) & 1));  // i == 0: the ACK, SDA low
                hold(quarter);
                set(scl, true);
                hold(2 * quarter);
            }
        }
        set(scl, false);
        hold(quarter);
        set(sda, false);
        hold(quarter);
        set(scl, true);
        hold(quarter);
        set(sda, true);  // stop: SDA rises while SCL is high
        hold(4 * quarter);
    }

    const std::vector<uint8_t>& bytes() const { return bytes_; }
    uint64_t samples() const { return bytes_.size() / unitSize_; }
    int unitSize() const { return unitSize_; }

private:
    int unitSize_;
    uint64_t level_;
    std::vector<uint8_t> bytes_;
};

}  // namespace vantix::decode::test
