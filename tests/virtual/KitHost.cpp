// SPDX-License-Identifier: MIT
#include "tests/virtual/KitHost.h"

#include <algorithm>

#include "common/protocol/Commands.h"
#include "common/protocol/UsbLink.h"
#include "virtual/Bitstream.h"

namespace vantix::virt::test {

// Plays the host side of the kit table for the tests, turning commands into byte frames and
// replies into words. send and read both go through sendBytes, which frames the command and picks
// the pipe, and readWords decodes replies with wordAt, where bytes past the end of the buffer
// count as zero. configure cuts a stream into lines for configureLines, which plays a whole
// download; load encodes a circuit, configures it and starts it. The driver and device handles
// taken by the constructor serve each transfer until the destructor gives them back.
uint32_t wordAt(std::span<const uint8_t> bytes, std::size_t i) {
    uint32_t w = 0;
    for (std::size_t b = 0; b < 4 && 4 * i + b < bytes.size(); ++b)
        w |= uint32_t{bytes[4 * i + b]} << (8 * b);
    return w;
}

KitHost::KitHost() {
    driver_ = kit()->openDriver();
    // Without a driver both handles keep their empty values, so registered() reports false and the
    // destructor does nothing.
    if (!driver_) return;
    VantixKitDevice found{};
    if (kit()->scanDevices(driver_, usb::kVendorId, usb::kAnyProduct, &found, 1) > 0)
        device_ = kit()->registerDevice(driver_, found.uniqueId, usb::kConfigIndex, usb::kInterfaceNumber,
                                        usb::kAltSetting);
}

KitHost::~KitHost() {
    // The device goes first, because unregistering it still needs the open driver.
    if (device_) kit()->unregisterDevice(driver_, device_);
    if (driver_) kit()->closeDriver(driver_);
}

bool KitHost::sendBytes(int module, int code, std::span<const uint8_t> payload) {
    std::vector<uint8_t> frame;
    const uint16_t word = cmd::commandWord(module, code);
    // The command word travels low byte first: 0x00E1 becomes E1 00.
    frame.push_back(static_cast<uint8_t>(word));
    frame.push_back(static_cast<uint8_t>(word >> 8));
    frame.insert(frame.end(), payload.begin(), payload.end());
    // The payload size alone decides the pipe; the two command bytes are not counted.
    const uint8_t pipe = payload.size() >= static_cast<std::size_t>(cmd::kBulkPayloadBytes)
                             ? usb::kBulkPipe
                             : usb::kCommandPipe;
    uint32_t moved = 0;
    // A transfer that succeeds but moves fewer bytes than the frame holds counts as a failure.
    return kit()->transfer(driver_, device_, pipe, frame.data(), static_cast<uint32_t>(frame.size()), 0,
                           &moved) == 0 &&
           moved == frame.size();
}

bool KitHost::send(int module, int code, std::initializer_list<uint32_t> payload) {
    std::vector<uint8_t> bytes;
    for (uint32_t w : payload)
        for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<uint8_t>(w >> (8 * b)));
    return sendBytes(module, code, bytes);
}

std::optional<std::vector<uint8_t>> KitHost::read(int module, int code, std::size_t bytes) {
    if (!sendBytes(module, code, {})) return std::nullopt;
    // The count moved is not compared with the request, so a short reply keeps zeros at its end.
    std::vector<uint8_t> reply(bytes, 0);
    uint32_t moved = 0;
    if (kit()->transfer(driver_, device_, usb::kReplyPipe, reply.data(), static_cast<uint32_t>(bytes), 0,
                        &moved) != 0)
        return std::nullopt;
    return reply;
}

std::vector<uint32_t> KitHost::readWords(int module, int code, std::size_t bytes) {
    auto reply = read(module, code, bytes);
    if (!reply) return {};
    std::vector<uint32_t> words(bytes / 4);
    for (std::size_t i = 0; i < words.size(); ++i) words[i] = wordAt(*reply, i);
    return words;
}

uint32_t KitHost::configure(std::span<const uint8_t> values, ConfigPath path) {
    // Must match the line length in configureLines, which pads or cuts lines to its own value.
    const std::size_t perLine = path == ConfigPath::Older ? 77 : 16;
    std::vector<std::vector<uint8_t>> lines;
    for (std::size_t at = 0; at < values.size(); at += perLine)
        lines.emplace_back(
            values.begin() + static_cast<std::ptrdiff_t>(at),
            values.begin() + static_cast<std::ptrdiff_t>(std::min(at + perLine, values.size())));
    return configureLines(lines, path);
}

uint32_t KitHost::configureLines(const std::vector<std::vector<uint8_t>>& lines, ConfigPath path) {
    using namespace cmd;
    const std::size_t perLine = path == ConfigPath::Older ? 77 : 16;
    send(kConfigModule, kConfigBegin);
    std::vector<uint8_t> body;  // every line but the last, perLine values each
    // Writing the bound as i + 1 keeps an empty list from wrapping the unsigned size.
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        std::vector<uint8_t> line = lines[i];
        // Equal lines make the body a multiple of perLine, so the fixed-size chunks below never
        // run past its end.
        line.resize(perLine, 0);
        body.insert(body.end(), line.begin(), line.end());
    }
    auto chunk = [&](std::size_t at, std::size_t n) { return std::span<const uint8_t>(body).subspan(at, n); };
    if (path == ConfigPath::Block) {
        std::size_t at = 0;
        // Lines hold 16 values here, so 48 body values go out as one command of 32 and two of 8.
        for (; at + 32 <= body.size(); at += 32) sendBytes(kConfigModule, kConfigData32, chunk(at, 32));
        for (; at < body.size(); at += 8) sendBytes(kConfigModule, kConfigData8, chunk(at, 8));
    } else {
        for (std::size_t at = 0; at < body.size(); at += perLine) {
            // A line of 77 gives nine commands of 8, covering 72 values, and the last 5 follow
            // separately; a line of 16 gives exactly two.
            for (std::size_t k = 0; k + 8 <= perLine; k += 8)
                sendBytes(kConfigModule, kConfigData8, chunk(at + k, 8));
            if (path == ConfigPath::Older) {
                std::vector<uint8_t> five(8, 0);
                std::copy_n(body.begin() + static_cast<std::ptrdiff_t>(at + 72), 5, five.begin());
                sendBytes(kConfigModule, kConfigData5, five);
            }
        }
    }
    if (!lines.empty())
        for (uint8_t v : lines.back()) send(kConfigModule, kConfigData1, {v, 0});
    for (int i = 0; i < 4; ++i) send(kConfigModule, kConfigData8, {0, 0});
    auto status = readWords(kConfigModule, kConfigStatus, 8);
    // A failed status read returns 0, the same as a status byte with no bits set.
    return status.empty() ? 0 : status[0] & 0xFF;
}

uint32_t KitHost::load(const Circuit& circuit, ConfigPath path, std::size_t bodyBytes) {
    const auto stream = encodeBitstream(circuit, bodyBytes, 7);
    const uint32_t status = configure(stream, path);
    // The start command goes out whatever the status was, and the status returned dates from
    // before it.
    send(cmd::kConfigModule, cmd::kStartCircuit);
    return status;
}

}  // namespace vantix::virt::test
