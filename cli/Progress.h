// SPDX-License-Identifier: MIT
// One status line on standard error, rewritten in place, only when standard error is a terminal:
// a script or a log file sees none of it.
#pragma once

#include <chrono>
#include <string>

namespace vantix::cli {

class TerminalProgress {
public:
    // wanted: false where the command prints its steps instead.
    explicit TerminalProgress(bool wanted = true);
    ~TerminalProgress() { clear(); }
    TerminalProgress(const TerminalProgress&) = delete;
    TerminalProgress& operator=(const TerminalProgress&) = delete;

    // Show text, at most five times a second.
    void show(const std::string& text);
    // Show text at once: the step it names blocks until it is done.
    void showNow(const std::string& text);
    // Remove the line, so the next message starts on a clean line.
    void clear();

private:
    bool terminal_ = false;
    bool shown_ = false;
    std::chrono::steady_clock::time_point last_{};
};

}  // namespace vantix::cli
