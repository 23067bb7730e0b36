// SPDX-License-Identifier: MIT
// Reading a sigrok session file (version 2): the files this project writes and the ones sigrok-cli
// and PulseView write.
#pragma once

#include <optional>
#include <string>

#include "LogicCapture.h"

namespace vantix::exporter {

// The logic channels the file lists, packed. On failure nullopt, and error holds a one-line reason.
// Channels the file leaves out (disabled when it was recorded) are dropped, the rest close up.
std::optional<LogicCapture> readSigrokSession(const std::string& path, std::string& error);

// A rate as sigrok writes it ("200 MHz", "3.5 MHz", "1 kHz", "1000000", "2M"); nullopt if malformed.
std::optional<uint64_t> parseSampleRate(const std::string& text);

}  // namespace vantix::exporter
