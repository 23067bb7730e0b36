// SPDX-License-Identifier: MIT
// Developer aid behind the hidden --screenshot option: picture the window, then quit.
#pragma once

#include <QString>

namespace vantix::app {

class TMainForm;

// After start-up (and, with capture, a continuous generation captured on the analyzer), show page,
// save the main window to path and close it.
void scheduleScreenshot(TMainForm& form, const QString& path, bool capture, int page);

}  // namespace vantix::app
