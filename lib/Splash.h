// SPDX-License-Identifier: MIT
// The library's progress display for long transfers.
#pragma once

#include <string_view>

namespace vantix {

// One long operation's progress: a caption, a message line and a position 0..100.
class Progress {
public:
    virtual ~Progress() = default;
    // Set the caption and message, then show the display without waiting.
    virtual void show(std::string_view caption, std::string_view message) = 0;
    // Move to position (0..100); the new position is visible before this returns.
    virtual void setProgress(int position) = 0;
    // Hide the display; it stays available for the next operation.
    virtual void close() = 0;
};

// The progress display the transfers drive: a window when the host runs a QApplication,
// a text bar on a terminal's standard error otherwise, or nothing.
Progress& splash();

// Replace the display (tests); nullptr restores the library's own.
void setSplashForTesting(Progress* progress);

}  // namespace vantix
