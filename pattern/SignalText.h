// SPDX-License-Identifier: MIT
// Sources written as text, as the command line takes them:
//   CH1=clock:1MHz[:25%][:90deg]          CH2=uart:115200[:8E2][:msb][:inv][:idle=N][:gap=N]:Hello\r\n
//   CH3..CH6=counter[:RATE][:gray]         CH1..CH3=spi:1MHz:A55A[:mode=3][:lsb][:bits=16][:cs=high]
//   CH7=prbs15[:RATE][:seed=N]             CH4..CH5=i2c:100kHz:50:W:0102[:50:R:2]
//   CH1..CH8=random[:RATE][:seed=N]        CH8=pulse:1us:200ns[:10us]      CH1=const:1
//   CH1..CH4=capture[:FIRST:END]           the same channels of a recording the front end supplies
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pattern/Sources.h"
#include "pattern/Text.h"

namespace vantix::pattern {

// One "CHANNELS=KIND:..." text; nullopt with a one-line reason in the language.
std::optional<Source> parseSignal(std::string_view text, std::string* error,
                                  Language language = Language::English);

// "CH3", "CH3..CH6" (0-based channels, in order); nullopt when it is neither.
std::optional<std::vector<int>> parseChannels(std::string_view text);
// "1MHz", "115200", "100 kHz", "1.5MHz": whole hertz.
std::optional<int64_t> parseHz(std::string_view text);
// "200ns", "1.5us", "2ms": whole nanoseconds.
std::optional<int64_t> parseNs(std::string_view text);
// Text with \r, \n, \t, \\ and \xHH escapes, as bytes.
std::optional<std::vector<uint16_t>> parseEscapedText(std::string_view text);
// Hex digits, every `digits` of them one value ("A55A" by 2: A5 5A); spaces and a 0x are skipped.
std::optional<std::vector<uint32_t>> parseHexWords(std::string_view text, int digits);

}  // namespace vantix::pattern
