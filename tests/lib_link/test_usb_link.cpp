// OpenUSB and USB_Close through the scripted kit.
#include <gtest/gtest.h>

#include "ScriptedKit.h"
#include "VantixLibIF.h"

namespace vantix::test {
namespace {

TEST(OpenUsb, OpensTheInstrument) {
    ScriptedKit kit;
    int32_t type = -1;
    EXPECT_EQ(OpenUSB(&type), VANTIX_OK);
    EXPECT_EQ(type, 8);
    EXPECT_EQ(kit.openDriverHandles(), 1);
    uint32_t words[2] = {113, 0};
    EXPECT_EQ(SendCommand(5, 161, 8, words, 1), VANTIX_OK);
    USB_Close();
    EXPECT_EQ(kit.openDriverHandles(), 0);
    EXPECT_EQ(kit.misuse, 0);
}

}  // namespace
}  // namespace vantix::test
