// SPDX-License-Identifier: MIT
// Captures written as text: VCD (this program's, sigrok-cli's, GTKWave's) and CSV (this program's
// and sigrok-cli's), read from their whole text; what the command line and the viewer open besides
// sigrok sessions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "capture/LogicCapture.h"

namespace vantix::exporter {

// A VCD's one-bit wires as channels, sampled at the largest interval that holds every change (the
// rate a sigrok-cli comment gives, when it gives one); x and z read as low. nullopt with a
// one-line reason when it is no VCD this reads.
std::optional<capture::LogicCapture> parseVcd(std::string_view text, std::string& error);

// CSV with a header row of names, one row a sample, 0/1 columns, and an optional first column
// "time" in seconds (this program's form) or sigrok-cli's "-O csv" form.
std::optional<capture::LogicCapture> parseCsv(std::string_view text, std::string& error);

// Either, told by the first characters: "$" opens a VCD, anything else is CSV.
std::optional<capture::LogicCapture> parseTextCapture(std::string_view text, std::string& error);

// Whether a file is a text capture rather than a session, by its first bytes (a few suffice) or
// its name (.vcd, .csv). Anything else, a damaged session say, is read as a session and refused as one.
bool isTextCapture(std::string_view head, std::string_view path);

}  // namespace vantix::exporter
