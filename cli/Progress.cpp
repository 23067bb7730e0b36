// SPDX-License-Identifier: MIT
// The terminal's status line.
#include "cli/Progress.h"

#include <unistd.h>

#include <cstdio>

namespace vantix::cli {

// Rewrites one status line on standard error, with shown_ recording whether there is a line to
// remove.
TerminalProgress::TerminalProgress(bool wanted) : terminal_(wanted && ::isatty(STDERR_FILENO) == 1) {}

void TerminalProgress::show(const std::string& text) {
    if (!terminal_) return;
    const auto now = std::chrono::steady_clock::now();
    if (shown_ && now - last_ < std::chrono::milliseconds(200)) return;
    showNow(text);
}

void TerminalProgress::showNow(const std::string& text) {
    if (!terminal_) return;
    last_ = std::chrono::steady_clock::now();
    shown_ = true;
    std::fprintf(stderr, "\rvantix: %s\x1B[K", text.c_str());
    std::fflush(stderr);
}

void TerminalProgress::clear() {
    if (!shown_) return;
    shown_ = false;
    std::fprintf(stderr, "\r\x1B[K");
    std::fflush(stderr);
}

}  // namespace vantix::cli
