// SPDX-License-Identifier: MIT
// The library's entry: what happens when the shared object is loaded and unloaded.
// At load the library opens no device, makes no USB access and reads no file.
#include "lib/SplashWindow.h"

namespace {

// The progress window goes with the library; it is made on first use, not at load.
__attribute__((destructor)) void unloadLibrary() {
    vantix::destroySplashWindow();
}

}  // namespace
