// The device link: the one open device and the transfers to its endpoints.
#pragma once

#include <cstdint>

namespace vantix {

// Pipe selectors of WritePipe: 2 is the command pipe, any other value the bulk pipe.
inline constexpr int32_t kCommandPipeSelector = 2;
inline constexpr int32_t kBulkPipeSelector = 6;

// Send byteCount bytes of frame in one OUT transfer; returns 0, 20 (no device) or 24.
int32_t WritePipe(int32_t selector, const uint8_t* frame, uint32_t byteCount);

// Zero the first byteCount/4 words of dest, then read byteCount bytes into it; returns 0, 20 or 25
// (a reply shorter than byteCount is 25).
int32_t ReadPipe(uint32_t* dest, uint32_t byteCount);

// Whether a device is open.
bool deviceOpen();

}  // namespace vantix
