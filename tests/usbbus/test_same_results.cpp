// SPDX-License-Identifier: MIT
// The application's main paths give the same results over libusb on the emulated bus as through
// the virtual instrument's kit plug-in: start-up (download, property query), a capture readout
// and a pattern upload, in each transfer form.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "common/protocol/Commands.h"
#include "tests/usbbus/BusFixture.h"
#include "virtual/VirtualKit.h"

namespace vantix::test {
namespace {

using namespace std::chrono_literals;
using ModelAccess = std::function<void(const std::function<void(virt::Instrument&)>&)>;

constexpr uint32_t kAlignment = 0x48;  // StatusWord bits 3 and 6: the capture starts mid-word
const char* const kCaptureMode = "200MHz 8ch 32Kbit";
const char* const kGeneratorMode = "\xE4\xBF\xA1\xE5\x8F\xB7\xE7\x99\xBA\xE7\x94\x9F 8ch 32Kbit";  // 信号発生

// The application's sample array: slot 0 for the capture, slot 4 for the pattern.
CaptureBuffer& captureBuffer() {
    static CaptureBuffer buffer;
    return buffer;
}

uint32_t noise(virt::Nanos t) {
    const uint64_t x = static_cast<uint64_t>(t.count()) * 0x9E3779B97F4A7C15ull;
    return static_cast<uint32_t>(x >> 27);
}

// Everything a session hands back to the application, and what the generator ends up holding.
struct Outcome {
    int32_t open = -1, type = 0, hardwareCode = -1, download = -1, start = -1, property = -1;
    int32_t readout = -1, upload = -1;
    uint32_t hardwareInfo = 0;
    ModuleProperties props{};
    std::vector<int32_t> table = std::vector<int32_t>(24), counts = std::vector<int32_t>(2);
    std::vector<uint8_t> samples;    // the capture slot: channel by channel, data count samples each
    std::vector<uint32_t> patterns;  // the generator's pattern memory after the upload
};

// Bring the instrument up as the application does, then capture and read back, or upload.
Outcome runSession(const char* mode, const ModelAccess& model) {
    Outcome out;
    out.open = OpenUSB(&out.type);
    uint32_t board[2] = {};
    out.hardwareCode = ReceiveData(cmd::kConfigModule, cmd::kReadHardwareInfo, 8, board, 1);
    out.hardwareInfo = board[0];
    out.download = DownLoad(out.type, out.hardwareInfo, mode, VANTIX_CIRCUIT_DIR);
    out.start = SendCommand(cmd::kConfigModule, cmd::kStartCircuit, 0, nullptr, -1);
    out.property = CheckProperty(out.type, &out.props, out.table.data(), out.counts.data());

    uint8_t* buffer = &captureBuffer()[0][0][0];
    if (out.counts[0] > 0) {
        const int32_t module = out.table[0], channels = out.table[8], dataCount = out.table[16];
        model([](virt::Instrument& device) {
            device.forceAlignment(kAlignment);
            device.setInputSource(noise);
        });
        const uint32_t interval[2] = {114, 0};  // 100 ns
        SendCommand(module, cmd::kSetSampleInterval, 8, interval, 1);
        SendCommand(module, cmd::kStartCapture, 0, nullptr, -1);
        model([&](virt::Instrument& device) { device.advance(1ms + 100ns * dataCount); });
        uint32_t status[2] = {};
        const int32_t statusBytes = module >= 8 && out.type >= 6 ? 4 : 8;
        ReceiveData(module, cmd::kReadStatus, statusBytes, status, 1);
        std::memset(captureBuffer()[0], 0, sizeof captureBuffer()[0]);
        out.readout = ReadLogiData(0, out.type, out.hardwareInfo, status[0], mode, &out.props,
                                   out.table.data(), buffer);
        for (int32_t c = 0; c < channels; ++c)
            out.samples.insert(out.samples.end(), captureBuffer()[0][c], captureBuffer()[0][c] + dataCount);
    }
    if (out.counts[1] > 0) {
        const int32_t module = out.table[4], channels = out.table[12], dataCount = out.table[20];
        for (int32_t c = 0; c < channels; ++c)
            for (int32_t s = 0; s < dataCount; ++s) captureBuffer()[4][c][s] = ((s * 7 + c * 3) % 5) < 2;
        out.upload = SendGenData(4, out.hardwareInfo, out.table.data(), buffer);
        model([&](virt::Instrument& device) { out.patterns = device.patternMemory(module); });
    }
    USB_Close();
    return out;
}

void expectSame(const Outcome& usb, const Outcome& plugin) {
    EXPECT_EQ(usb.open, plugin.open);
    EXPECT_EQ(usb.type, plugin.type);
    EXPECT_EQ(usb.hardwareCode, plugin.hardwareCode);
    EXPECT_EQ(usb.hardwareInfo, plugin.hardwareInfo);
    EXPECT_EQ(usb.download, plugin.download);
    EXPECT_EQ(usb.start, plugin.start);
    EXPECT_EQ(usb.property, plugin.property);
    EXPECT_EQ(std::memcmp(&usb.props, &plugin.props, sizeof usb.props), 0);
    EXPECT_EQ(usb.table, plugin.table);
    EXPECT_EQ(usb.counts, plugin.counts);
    EXPECT_EQ(usb.readout, plugin.readout);
    EXPECT_TRUE(usb.samples == plugin.samples) << "the decoded capture differs";
    EXPECT_EQ(usb.upload, plugin.upload);
    EXPECT_TRUE(usb.patterns == plugin.patterns) << "the uploaded pattern differs";
}

class SameResults : public UsbBusTest {
protected:
    Outcome overUsb(const std::string& options, const char* mode) {
        USB_Close();
        setKitForTesting(nullptr);
        bus_.reset();
        bus_ = std::make_unique<usbbus::EmulatedBus>();
        usbbus::UsbfsDevice& device = plug(options);
        return runSession(mode, [&](const auto& f) { device.withModel([&](virt::Instrument& d) { f(d); }); });
    }
    Outcome throughPlugin(const std::string& options, const char* mode) {
        USB_Close();
        std::string error;
        EXPECT_TRUE(virt::configure(options, &error)) << error;
        setKitForTesting(virt::kit());
        Outcome out = runSession(mode, [](const auto& f) { f(*virt::instrument()); });
        setKitForTesting(nullptr);
        return out;
    }
};

struct Form {
    const char* name;
    const char* board;
    const char* mode;
};

void PrintTo(const Form& form, std::ostream* out) {
    *out << form.name;
}

class SameResultsInForm : public SameResults, public testing::WithParamInterface<Form> {};

TEST_P(SameResultsInForm, StartUpReadoutAndUpload) {
    const Form& form = GetParam();
    const std::string options = std::string("type=8,board=") + form.board + ",clock=manual,arm=1ms,stop=1ms";
    const Outcome usb = overUsb(options, form.mode);
    const Outcome plugin = throughPlugin(options, form.mode);
    ASSERT_EQ(usb.open, VANTIX_OK);
    EXPECT_EQ(usb.download, VANTIX_OK);
    EXPECT_EQ(usb.property, VANTIX_OK);
    EXPECT_EQ(usb.readout, VANTIX_OK);
    EXPECT_EQ(usb.upload, VANTIX_OK);
    EXPECT_FALSE(usb.patterns.empty());
    EXPECT_NE(std::count(usb.samples.begin(), usb.samples.end(), 0), std::ssize(usb.samples))
        << "the capture read back something";
    expectSame(usb, plugin);
}

// The capture circuit's generator is short (single-word upload); the generator circuit's are
// long, so the board word picks the block or the wide block upload.
INSTANTIATE_TEST_SUITE_P(Forms, SameResultsInForm,
                         testing::Values(Form{"NarrowReadoutSingleWordUpload", "narrow", kCaptureMode},
                                         Form{"WideReadout", "wide", kCaptureMode},
                                         Form{"BlockUpload", "narrow", kGeneratorMode},
                                         Form{"WideBlockUpload", "wide", kGeneratorMode}),
                         [](const testing::TestParamInfo<Form>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace vantix::test
