// SPDX-License-Identifier: MIT
// The session's only way into libvantix: the nine exports plus the thread sleep, as a table so
// tests can substitute a recording fake for the real library.
#pragma once

#include "common/VantixLibIF.h"

namespace vantix::session {

struct Api {
    decltype(&::OpenUSB) OpenUSB;
    decltype(&::USB_Close) USB_Close;
    decltype(&::SendCommand) SendCommand;
    decltype(&::ReceiveData) ReceiveData;
    decltype(&::GetLibVersion) GetLibVersion;
    decltype(&::DownLoad) DownLoad;
    decltype(&::CheckProperty) CheckProperty;
    decltype(&::ReadLogiData) ReadLogiData;
    decltype(&::SendGenData) SendGenData;
    // Block the calling thread for ms milliseconds.
    void (*Sleep)(int ms);
};

// The table bound to the library's exports and the system's sleep.
const Api& libraryApi();

}  // namespace vantix::session
