// SPDX-License-Identifier: MIT
// What convert and decode read besides sigrok sessions: VCD (this program's, sigrok-cli's,
// GTKWave's) and this program's CSV, from a file or from standard input.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "capture/LogicCapture.h"

namespace vantix::cli {

// A VCD's one-bit wires as channels, sampled at the largest interval that holds every change (the
// rate a sigrok-cli comment gives, when it gives one); x and z read as low. nullopt with a
// one-line reason when it is no VCD this reads.
std::optional<capture::LogicCapture> parseVcd(std::string_view text, std::string& error);

// CSV with a header row of names, one row a sample, 0/1 columns, and an optional first column
// "time" in seconds (this program's form) or sigrok-cli's "-O csv" form.
std::optional<capture::LogicCapture> parseCsv(std::string_view text, std::string& error);

// Whether path is a file read as a session (not "-", nor a VCD or CSV by its start or name).
bool readsAsSession(const std::string& path);

// A session, VCD or CSV file, or standard input for "-"; told apart by their contents.
capture::LogicCapture readCaptureInput(const std::string& path);

}  // namespace vantix::cli
