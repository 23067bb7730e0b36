// SPDX-License-Identifier: MIT
// Captures written as text: VCD (this program's, sigrok-cli's, GTKWave's) and CSV (this program's
// and sigrok-cli's); what the command line and the viewer open besides sigrok sessions. One grammar
// each, read either from a whole text or a block at a time from a file.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "capture/LogicCapture.h"
#include "export/SigrokSessionReader.h"
#include "export/TextSource.h"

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

// The same from a source (a file, say) without holding its text. *fault, when given, is
// Unreadable when the source could not be read (error is then its reason), else Invalid.
std::optional<capture::LogicCapture> readTextCapture(TextSource& source, std::string& error,
                                                     SessionFault* fault = nullptr);

// The text capture read twice, a block at a time: first every check the whole read makes and the
// header (the capture without data: names, rate, sampleCount), given to onHeader before any sample;
// then onSamples with the samples packed as LogicCapture holds them, in order, a few MiB at most at
// a time, the same as the whole read's. Memory stays at a block's whatever the text's length. A
// callback returning false stops the reading (true is returned). onProgress, when set, hears the
// share of both readings done. False with the reason in error (and *fault) when it cannot be read.
bool streamTextCapture(TextSource& source, const std::function<bool(const capture::LogicCapture&)>& onHeader,
                       const std::function<bool(const uint8_t*, int64_t)>& onSamples, std::string& error,
                       SessionFault* fault = nullptr, const std::function<void(double)>& onProgress = {});

// Whether a file is a text capture rather than a session, by its first bytes (a few suffice) or
// its name (.vcd, .csv). Anything else, a damaged session say, is read as a session and refused as one.
bool isTextCapture(std::string_view head, std::string_view path);

}  // namespace vantix::exporter
