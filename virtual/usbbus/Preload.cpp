// SPDX-License-Identifier: MIT
#include "virtual/usbbus/Preload.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace vantix::usbbus {
namespace {

// Arranges for umockdev's library to be preloaded. The dynamic linker reads LD_PRELOAD only at
// program start, so the variable is set first and the program then executes itself again, unless
// the library is already named there.
bool sanitized() {
#if defined(__SANITIZE_ADDRESS__)
    return true;
#else
    return false;
#endif
}

}  // namespace

bool preloaded() {
    const char* list = std::getenv("LD_PRELOAD");
    // A substring match, so a full path or another version suffix counts too.
    return list && std::string(list).find("libumockdev-preload.so") != std::string::npos;
}

void addPreloadToEnvironment() {
    if (preloaded()) return;
    const char* old = std::getenv("LD_PRELOAD");
    std::string list = kPreloadLibrary;
    // Entries already there are kept, after ours.
    if (old && *old) list += std::string(":") + old;
    setenv("LD_PRELOAD", list.c_str(), 1);
    // AddressSanitizer insists on being first in the link order; the preload comes before it.
    if (sanitized()) {
        const char* options = std::getenv("ASAN_OPTIONS");
        std::string asan = options && *options ? std::string(options) + ":" : std::string();
        // Appended last, so that it overrides an earlier setting of the same option.
        setenv("ASAN_OPTIONS", (asan + "verify_asan_link_order=0").c_str(), 1);
    }
}

bool ensurePreloaded(char** argv) {
    if (preloaded()) return true;
    addPreloadToEnvironment();
    // execv returns only on failure.
    execv("/proc/self/exe", argv);
    std::perror("vantix-usbbus: re-executing with umockdev's preload library");
    return false;
}

}  // namespace vantix::usbbus
