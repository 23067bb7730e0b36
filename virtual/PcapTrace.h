// SPDX-License-Identifier: MIT
// A wire trace: every transfer as a pcap file in the Linux usbmon format (link type 220),
// which tshark and Wireshark read.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>

#include "virtual/Time.h"

namespace vantix::virt {

// A write that fails (a full disk, /dev/full) is reported once on standard error and ends the
// trace; the device goes on without it.
class PcapTrace {
public:
    // Create the file and write its header; nullptr and a message when it cannot be created.
    static std::unique_ptr<PcapTrace> create(const std::string& path, std::string* error);
    ~PcapTrace();
    PcapTrace(const PcapTrace&) = delete;
    PcapTrace& operator=(const PcapTrace&) = delete;

    // One transfer as its submission and completion; for IN transfers data holds the bytes that
    // arrived, for OUT transfers the bytes sent. requested is the transfer's length.
    void transfer(uint8_t device, uint8_t endpoint, std::size_t requested, std::span<const uint8_t> data,
                  bool ok, Nanos at);

private:
    PcapTrace(std::FILE* file, std::string path) : file_(file), path_(std::move(path)) {}
    void packet(char event, uint8_t device, uint8_t endpoint, int32_t status, std::size_t length,
                std::span<const uint8_t> data, Nanos at);
    // Write bytes unless the trace has failed; the first failure is reported and ends it.
    void write(std::span<const uint8_t> bytes);
    void flush();
    void fail(int error);

    std::FILE* file_;
    std::string path_;
    bool failed_ = false;
    uint64_t urb_ = 0;
};

}  // namespace vantix::virt
