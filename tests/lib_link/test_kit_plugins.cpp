// SPDX-License-Identifier: MIT
// Kit resolution through VANTIX_KIT: a good plug-in, broken ones, and switching between them.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "common/VantixLibIF.h"
#include "lib/Kit.h"

namespace vantix::test {
namespace {

class KitPlugin : public testing::Test {
protected:
    void SetUp() override {
        setKitForTesting(nullptr);
        if (const char* value = std::getenv("VANTIX_KIT")) saved_ = value;
    }
    void TearDown() override {
        USB_Close();
        unsetenv("VANTIX_DEVICE");
        if (saved_) {
            setenv("VANTIX_KIT", saved_->c_str(), 1);
        } else {
            unsetenv("VANTIX_KIT");
        }
    }
    static void use(const char* path) { setenv("VANTIX_KIT", path, 1); }

    // Ask a plug-in already loaded by the library what it holds.
    static int goodKitState(int which, const char* path = TEST_KIT_GOOD) {
        void* handle = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
        if (!handle) return -1;
        auto state = reinterpret_cast<int (*)(int)>(dlsym(handle, "TestKitState"));
        const int value = state ? state(which) : -1;
        dlclose(handle);
        return value;
    }

private:
    std::optional<std::string> saved_;
};

TEST_F(KitPlugin, GoodPluginDrivesTheDevice) {
    use(TEST_KIT_GOOD);
    int32_t type = 0;
    ASSERT_EQ(OpenUSB(&type), VANTIX_OK);
    EXPECT_EQ(type, 3);
    EXPECT_EQ(SendCommand(1, 16, 0, nullptr, -1), VANTIX_OK);
    EXPECT_EQ(goodKitState(0), 1) << "only the device's own handle stays open";
    EXPECT_EQ(goodKitState(1), 1);
    EXPECT_EQ(goodKitState(2), 1);
    USB_Close();
    EXPECT_EQ(goodKitState(0), 0);
    EXPECT_EQ(goodKitState(1), 0);
}

TEST_F(KitPlugin, PluginThatCannotBeUsedIsAKitThatCannotOpen) {
    for (const char* path : {TEST_KIT_MISSING, TEST_KIT_WRONG_ABI, TEST_KIT_NO_ENTRY}) {
        SCOPED_TRACE(path);
        use(path);
        // Starting from -1 shows that a failed OpenUSB still writes 0.
        int32_t type = -1;
        EXPECT_EQ(OpenUSB(&type), VANTIX_ERR_KIT_OPEN);
        EXPECT_EQ(type, 0);
        EXPECT_EQ(SendCommand(1, 16, 0, nullptr, -1), VANTIX_ERR_NOT_OPEN);
    }
}

TEST_F(KitPlugin, OpenDeviceKeepsItsKitWhenTheVariableChanges) {
    use(TEST_KIT_GOOD);
    int32_t type = 0;
    ASSERT_EQ(OpenUSB(&type), VANTIX_OK);
    use(TEST_KIT_MISSING);
    EXPECT_EQ(SendCommand(1, 16, 0, nullptr, -1), VANTIX_OK);
    // A new OpenUSB closes the device through the kit that opened it, then resolves afresh.
    EXPECT_EQ(OpenUSB(&type), VANTIX_ERR_KIT_OPEN);
    // A 0 and not -1 here also shows that the good plug-in is still loaded after the failed
    // switch.
    EXPECT_EQ(goodKitState(0), 0);
    EXPECT_EQ(goodKitState(1), 0);
    use(TEST_KIT_GOOD);
    EXPECT_EQ(OpenUSB(&type), VANTIX_OK);
    EXPECT_EQ(type, 3);
}

TEST_F(KitPlugin, KitOfAbi2DrivesTheFirstDeviceButNoneCanBeChosenOnIt) {
    use(TEST_KIT_ABI2);
    int32_t type = 0;
    EXPECT_EQ(OpenUSB(&type), VANTIX_OK);
    EXPECT_EQ(type, 3);
    // Such a kit tells neither position nor serial, so no choice names a device.
    setenv("VANTIX_DEVICE", "K42", 1);
    EXPECT_EQ(OpenUSB(&type), VANTIX_ERR_NO_DEVICE);
    EXPECT_EQ(goodKitState(3, TEST_KIT_ABI2), 0) << "the library read past the end of an ABI 2 table";
    use(TEST_KIT_GOOD);
    for (const char* wanted : {"K42", "3.9", "003.009"}) {
        setenv("VANTIX_DEVICE", wanted, 1);
        EXPECT_EQ(OpenUSB(&type), VANTIX_OK) << wanted;
    }
}

// A plug-in's kit lives as long as the process, so a program may close its device from an exit
// handler, which runs after the library's own statics are gone. The child's allocator scribbles
// over what is freed, so a kit table freed at exit cannot still look whole.
using KitPluginDeathTest = KitPlugin;
TEST_F(KitPluginDeathTest, DeviceClosesThroughItsKitAtExit) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: no kit loaded before
    setenv("GLIBC_TUNABLES", "glibc.malloc.tcache_count=0:glibc.malloc.perturb=85", 1);
    use(TEST_KIT_GOOD);
    EXPECT_EXIT(
        {
            std::atexit([] {
                USB_Close();
                std::_Exit(goodKitState(1) == 0 ? 7 : 8);
            });
            std::exit(OpenUSB(nullptr) == VANTIX_OK ? 0 : 9);
        },
        testing::ExitedWithCode(7), "");
    unsetenv("GLIBC_TUNABLES");
}

}  // namespace
}  // namespace vantix::test
