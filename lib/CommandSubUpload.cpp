// Generator pattern upload.
#include "VantixLibIF.h"

extern "C" VANTIX_API int32_t SendGenData(int32_t, uint32_t, const int32_t*, const uint8_t*) {
    return VANTIX_ERR_UPLOAD_SLOT;
}
