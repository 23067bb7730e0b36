// SPDX-License-Identifier: MIT
// The progress window TSplashForm, for hosts that run a QApplication.
#pragma once

#include "lib/Splash.h"

namespace vantix {

// The window-backed display, creating the window on first use; nullptr when no QApplication
// runs on the calling thread.
Progress* splashWindow();

// Destroy the window while its QApplication is alive, otherwise only forget it; free the rest.
void destroySplashWindow();

}  // namespace vantix
