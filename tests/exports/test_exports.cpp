// SPDX-License-Identifier: MIT
// The nine exports resolve by name from the built shared object, as a C FFI binds them.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "common/VantixLibIF.h"

namespace {

struct Library {
    // NODELETE: Qt Core, which the library loads, leaks a static allocation when it is unmapped.
    void* handle = dlopen(VANTIX_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    ~Library() {
        if (handle) dlclose(handle);
    }
};

TEST(Exports, NineFunctionsResolveByName) {
    Library lib;
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    for (const char* name : {"OpenUSB", "USB_Close", "SendCommand", "ReceiveData", "GetLibVersion",
                             "DownLoad", "CheckProperty", "ReadLogiData", "SendGenData"}) {
        EXPECT_NE(dlsym(lib.handle, name), nullptr) << name;
    }
    auto version = reinterpret_cast<int32_t (*)()>(dlsym(lib.handle, "GetLibVersion"));
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version(), VANTIX_LIB_VERSION);
}

}  // namespace
