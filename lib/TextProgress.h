// SPDX-License-Identifier: MIT
// Progress as a one-line text bar, for hosts without a QApplication running on a terminal.
#pragma once

#include <string>

#include "lib/Splash.h"

namespace vantix {

// Draws "caption: message [#####     ] nn%" on one line, redrawn in place with '\r'.
class TextProgress final : public Progress {
public:
    // Draw on file descriptor fd (standard error in the library).
    explicit TextProgress(int fd) : fd_(fd) {}

    void show(std::string_view caption, std::string_view message) override;
    void setProgress(int position) override;
    void close() override;

    // Tell whether standard error is a terminal, where the bar is worth drawing.
    static bool stderrIsTerminal();

private:
    void draw();

    int fd_;
    std::string label_;
    int position_ = 0;
    bool shown_ = false;
};

}  // namespace vantix
