// Device link over the USB kit.
#include "VantixLibIF.h"

extern "C" VANTIX_API int32_t OpenUSB(int32_t* deviceType) {
    if (deviceType) *deviceType = 0;
    return VANTIX_ERR_NO_DEVICE;
}

extern "C" VANTIX_API void USB_Close(void) {}
