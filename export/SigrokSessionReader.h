// SPDX-License-Identifier: MIT
// Reading a sigrok session file (version 1 or 2): the files this project writes and the ones sigrok-cli
// and PulseView write.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "capture/LogicCapture.h"

namespace vantix::exporter {

using capture::LogicCapture;

// Why a file was refused.
enum class SessionFault {
    None,
    Unreadable,  // it cannot be opened or read (a missing file, no permission, an I/O error)
    Invalid,     // not a sigrok session, or a damaged or inconsistent one
    TooLarge,    // its samples do not fit in memory
};

struct SessionReadOptions {
    // The most bytes of samples a file may hold; 0, or anything larger, means sessionSampleLimit().
    uint64_t maxSampleBytes = 0;
};

// The most bytes of samples a session is read with: the largest capture any writer makes (2^32
// samples of 64 channels, 32 GiB) or the machine's physical memory, whichever is smaller.
uint64_t sessionSampleLimit();

// The logic channels the file lists, packed. On failure nullopt, error holds a one-line reason and
// *fault (when given) says what kind of failure it was. Channels the file leaves out (disabled
// when it was recorded) are dropped, the rest close up; capture.probes keeps sigrok's probe numbers
// and a probe without a name is CHn after its number n. The sizes a file declares are checked
// before anything is allocated for them, and memory grows with the samples actually inflated.
// Every logic channel is kept (a file holds 64 at most, in 8-byte samples); analog channels are
// left out and named in *note, one line ("left out: ..."; empty when nothing was).
std::optional<LogicCapture> readSigrokSession(const std::string& path, std::string& error,
                                              const SessionReadOptions& options = {},
                                              SessionFault* fault = nullptr, std::string* note = nullptr);

// What a session holds, known before its samples: the capture without data (its sampleCount is
// the file's) and the note.
struct SessionHeader {
    LogicCapture capture;
    std::string note;
    std::vector<std::string> analog;  // the names of the analog channels left out
};

// The session read a chunk at a time: onHeader first, then onSamples with the samples packed as
// LogicCapture holds them (header.capture.unitSize bytes a sample), in order, in pieces of at most
// a chunk. Memory stays at one chunk (64 MiB at most) whatever the capture's length. A callback
// returning false stops the reading (true is returned). Every check readSigrokSession makes is
// made; false with the reason in error and *fault when the file cannot be read.
bool streamSigrokSession(const std::string& path, const std::function<bool(const SessionHeader&)>& onHeader,
                         const std::function<bool(const uint8_t*, int64_t)>& onSamples, std::string& error,
                         SessionFault* fault = nullptr);

// A rate as sigrok writes it ("200 MHz", "3.5 MHz", "1 kHz", "1000000", "2M"); nullopt if malformed
// (units::parseFrequencyHz).
std::optional<uint64_t> parseSampleRate(const std::string& text);

}  // namespace vantix::exporter
