// SPDX-License-Identifier: MIT
// Binds the call table to libvantix's exports.
#include "session/Api.h"

#include <chrono>
#include <thread>

namespace vantix::session {
namespace {

void sleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace

const Api& libraryApi() {
    static const Api api{&::OpenUSB,  &::USB_Close,     &::SendCommand,  &::ReceiveData, &::GetLibVersion,
                         &::DownLoad, &::CheckProperty, &::ReadLogiData, &::SendGenData, &sleepMs};
    return api;
}

}  // namespace vantix::session
