// SPDX-License-Identifier: MIT
// What convert and decode read: a sigrok session, VCD or CSV (export/TextCaptureReader.h), from a
// file or from standard input.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "capture/LogicCapture.h"

namespace vantix::cli {

// Whether path is a file read as a session (not "-", nor a VCD or CSV by its start or name).
bool readsAsSession(const std::string& path);

// A session, VCD or CSV file, or standard input for "-"; told apart by their contents.
capture::LogicCapture readCaptureInput(const std::string& path);

}  // namespace vantix::cli
