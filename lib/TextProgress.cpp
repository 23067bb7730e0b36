// SPDX-License-Identifier: MIT
// The text progress bar: the library's one deliberate output to a terminal.
#include "lib/TextProgress.h"

#include <unistd.h>

#include <algorithm>

namespace vantix {
namespace {

constexpr int kBarWidth = 20;

// A write may take only part of the text, so the loop resumes after the bytes already taken; an
// error or zero result drops the rest silently.
void writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace

bool TextProgress::stderrIsTerminal() {
    return ::isatty(STDERR_FILENO) == 1;
}

void TextProgress::show(std::string_view caption, std::string_view message) {
    label_.assign(caption);
    label_ += ": ";
    label_ += message;
    position_ = 0;
    shown_ = true;
    draw();
}

void TextProgress::setProgress(int position) {
    // Clamping keeps both fill counts in draw() non-negative before their casts to size_t.
    position_ = std::clamp(position, 0, 100);
    if (shown_) draw();
}

void TextProgress::close() {
    // A repeated close adds no second newline.
    if (!shown_) return;
    shown_ = false;
    writeAll(fd_, "\n");
}

void TextProgress::draw() {
    // Division rounds down: 99 gives 19 marks, so only 100 fills the bar.
    const int filled = position_ * kBarWidth / 100;
    std::string line = "\r" + label_ + " [";
    line.append(static_cast<std::size_t>(filled), '#');
    line.append(static_cast<std::size_t>(kBarWidth - filled), ' ');
    const std::string percent = std::to_string(position_);
    line += "] ";
    // Padding to three columns keeps the line length constant per label, so each redraw fully
    // covers the last.
    line.append(3 - std::min<std::size_t>(3, percent.size()), ' ');
    line += percent + "%";
    writeAll(fd_, line);
}

}  // namespace vantix
