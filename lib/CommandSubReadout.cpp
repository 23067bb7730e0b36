// Capture readout.
#include "VantixLibIF.h"

extern "C" VANTIX_API int32_t ReadLogiData(int32_t, int32_t, uint32_t, uint32_t, const char*,
                                           const ModuleProperties*, const int32_t*, uint8_t*) {
    return VANTIX_ERR_READOUT_TABLE;
}
