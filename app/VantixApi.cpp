// Binds the call table to libvantix's exports.
#include "VantixApi.h"

#include <chrono>
#include <thread>

namespace vantix::app {
namespace {

// Fills the session's call table on first use with the library's exports and a blocking sleep,
// matched by position, and returns that one constant instance to every caller.
void sleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace

const VantixApi& libraryApi() {
    static const VantixApi api{&::OpenUSB,       &::USB_Close, &::SendCommand,   &::ReceiveData,
                               &::GetLibVersion, &::DownLoad,  &::CheckProperty, &::ReadLogiData,
                               &::SendGenData,   &sleepMs};
    return api;
}

}  // namespace vantix::app
