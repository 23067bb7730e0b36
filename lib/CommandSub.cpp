// Command channel.
#include "VantixLibIF.h"

extern "C" VANTIX_API int32_t SendCommand(int32_t, int32_t, int32_t, const uint32_t*, int32_t) {
    return VANTIX_ERR_NOT_OPEN;
}

extern "C" VANTIX_API int32_t ReceiveData(int32_t, int32_t, int32_t, uint32_t*, int32_t) {
    return VANTIX_ERR_NOT_OPEN;
}
