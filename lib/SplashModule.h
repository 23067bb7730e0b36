// SPDX-License-Identifier: MIT
// The interface between the library and its progress-window module, which alone links Qt and is
// loaded only into processes that already run a QApplication. Plain C, so the two sides share no
// C++ ABI beyond function pointers.
#pragma once

#include <stddef.h>
#include <stdint.h>

extern "C" {

// Raised whenever a member changes meaning; the library refuses a module of another version.
#define VANTIX_SPLASH_MODULE_ABI 1

struct VantixSplashModule {
    uint32_t abi;
    // Nonzero when a QApplication runs on the calling thread, so the window can be shown.
    int (*available)(void);
    // The window's caption and message (UTF-8, not terminated), then shown without waiting.
    void (*show)(const char* caption, size_t captionSize, const char* message, size_t messageSize);
    // Bar position 0..100, painted before the call returns.
    void (*setProgress)(int position);
    // Hide the window; it stays for the next operation.
    void (*close)(void);
    // Destroy the window while its QApplication is alive, otherwise only forget it.
    void (*destroy)(void);
};

typedef const struct VantixSplashModule* (*VantixSplashModuleEntryFn)(void);

// The module's one export.
#define VANTIX_SPLASH_MODULE_ENTRY "VantixSplashModuleEntry"
}
