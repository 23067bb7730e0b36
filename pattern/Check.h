// SPDX-License-Identifier: MIT
// Reading protocol sources back with libsigrokdecode's decoders: what a receiver makes of the
// samples, beside what the source was asked to send. Built only where decoding is.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pattern/Sources.h"

namespace vantix::pattern {

struct ProtocolCheck {
    std::string label;  // the source, as the builder's report names it
    std::vector<std::string> expected;
    std::vector<std::string> decoded;
    std::string error;  // a decoder's failure
    bool matches() const { return error.empty() && expected == decoded; }
};

// Every UART, SPI and I2C source among `sources`, decoded from samples (four bytes a sample, bit c
// = CH(c+1)) at intervalNs. UART and SPI give their data words in hex; I2C its address and data
// lines ("Address write: 50", "Data write: 01"; a read request reads FF from a released bus).
std::vector<ProtocolCheck> checkProtocols(const std::vector<Source>& sources, const uint8_t* samples,
                                          int64_t count, int64_t intervalNs);

}  // namespace vantix::pattern
