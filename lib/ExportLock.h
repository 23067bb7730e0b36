// SPDX-License-Identifier: MIT
// One caller at a time inside the library: every export holds this lock for its whole run.
#pragma once

#include <mutex>

namespace vantix {

// Recursive, so an export that calls another (DownLoad's commands, ReadLogiData's reads) or a kit
// or display callback that re-enters on the same thread goes on as before; another thread waits
// instead of closing the device under a transfer.
inline std::recursive_mutex exportMutex;

class ExportLock {
public:
    ExportLock() : lock_(exportMutex) {}

private:
    std::lock_guard<std::recursive_mutex> lock_;
};

}  // namespace vantix
