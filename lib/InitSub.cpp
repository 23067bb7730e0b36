// Circuit download, module query and the library version.
#include "VantixLibIF.h"

extern "C" VANTIX_API int32_t GetLibVersion(void) { return VANTIX_LIB_VERSION; }

extern "C" VANTIX_API int32_t DownLoad(int32_t, uint32_t, const char*, const char*) {
    return VANTIX_ERR_UNKNOWN_MODE;
}

extern "C" VANTIX_API int32_t CheckProperty(int32_t, ModuleProperties*, int32_t*, int32_t*) {
    return VANTIX_ERR_NO_MODULE;
}
