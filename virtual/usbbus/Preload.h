// SPDX-License-Identifier: MIT
// umockdev's preload library, which redirects a process's /sys and /dev to a testbed.
#pragma once

namespace vantix::usbbus {

// The preload library's file name, as LD_PRELOAD takes it.
inline constexpr const char* kPreloadLibrary = "libumockdev-preload.so.0";

// True when LD_PRELOAD already names the preload library.
bool preloaded();

// Put the preload library in LD_PRELOAD for this process's children.
void addPreloadToEnvironment();

// Re-execute this program with the preload library unless it runs with it already. Returns
// only when it does (true) or when re-executing failed (false).
bool ensurePreloaded(char** argv);

}  // namespace vantix::usbbus
