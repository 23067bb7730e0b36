// SPDX-License-Identifier: MIT
// Reading a generator pattern file: a regular file or "-" for standard input, no larger than the
// largest pattern a generator can hold, every read checked.
#pragma once

#include <cstdint>
#include <string>

#include "common/VantixLibIF.h"

namespace vantix::cli {

// Every channel's line with every bit a slot holds, with room for the line's name and its break.
inline constexpr int64_t kMaxPatternFileBytes = int64_t{VANTIX_CHANNELS} * (VANTIX_SAMPLES_PER_CHANNEL + 16);

// The file's text; a CliError (exit 2 for a file that is not a pattern, 1 for a failed read) else.
std::string readPatternFile(const std::string& path);

}  // namespace vantix::cli
