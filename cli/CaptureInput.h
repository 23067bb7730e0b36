// SPDX-License-Identifier: MIT
// What convert and decode read: a sigrok session, VCD or CSV (export/TextCaptureReader.h), from a
// file or from standard input.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "capture/LogicCapture.h"
#include "export/SigrokSessionReader.h"

namespace vantix::cli {

// Whether path is a file read as a session (not "-", nor a VCD or CSV by its start or name).
bool readsAsSession(const std::string& path);

// A session, VCD or CSV file, or standard input for "-"; told apart by their contents.
capture::LogicCapture readCaptureInput(const std::string& path);

// How far a streamed input has come.
struct InputProgress {
    std::function<void(double)> share;      // the share read: a session's samples, both readings of a text
    std::function<void(uint64_t)> copying;  // the bytes of standard input copied so far
};

// The input read a block at a time, so that memory stays bounded whatever its length: a session,
// VCD or CSV file, or "-" (standard input, copied to a temporary file first). onHeader, then
// onSamples, as streamSigrokSession gives them (a text capture has no note). A file that is no
// capture, or cannot be read, is a usage error naming it; a session that cannot be read gives
// unreadableSession. False, with nothing read, when path is no regular file or standard input is
// text no temporary file could hold: readCaptureInput reads it whole, or says why it cannot.
bool streamCaptureInput(const std::string& path,
                        const std::function<bool(const exporter::SessionHeader&)>& onHeader,
                        const std::function<bool(const uint8_t*, int64_t)>& onSamples, int unreadableSession,
                        const InputProgress& progress = {});

}  // namespace vantix::cli
