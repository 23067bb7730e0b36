// SPDX-License-Identifier: MIT
#include "virtual/PcapTrace.h"

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

namespace vantix::virt {
namespace {

// Turns each USB transfer into two pcap records, a submission and a completion, and appends them
// to an open file. The direction of the endpoint decides which of the two carries the data; the
// records are then built in memory, low byte first, and written whole. The file header is written
// before a trace is handed out, so records follow it. The first failed write latches a flag, after
// which writing and flushing do nothing.
constexpr uint32_t kPcapMagic = 0xA1B2C3D4;
constexpr uint32_t kLinkTypeUsbLinuxMmapped = 220;
constexpr uint32_t kSnapLength = 0x40000;
constexpr std::size_t kUsbmonHeaderBytes = 64;
constexpr uint8_t kBulkTransfer = 3;
constexpr int32_t kInProgress = -EINPROGRESS;
constexpr int32_t kTimedOut = -ETIMEDOUT;

template <typename T>
void put(std::vector<uint8_t>& out, T value) {
    // Widening to 64 bits sign-extends negative values, so the low bytes are their two's
    // complement: -110 as int32_t comes out as 92 FF FF FF.
    for (std::size_t i = 0; i < sizeof(T); ++i)
        out.push_back(static_cast<uint8_t>(uint64_t(value) >> (8 * i)));
}

}  // namespace

std::unique_ptr<PcapTrace> PcapTrace::create(const std::string& path, std::string* error) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        if (error) *error = "cannot create trace file '" + path + "': " + std::strerror(errno);
        return nullptr;
    }
    // The global header is 24 bytes: magic, version 2.4, two zero words, snapshot length and link
    // type.
    std::vector<uint8_t> header;
    put<uint32_t>(header, kPcapMagic);
    put<uint16_t>(header, 2);
    put<uint16_t>(header, 4);
    put<int32_t>(header, 0);
    put<uint32_t>(header, 0);
    put<uint32_t>(header, kSnapLength);
    put<uint32_t>(header, kLinkTypeUsbLinuxMmapped);
    std::unique_ptr<PcapTrace> trace(new PcapTrace(file, path));
    // A failure here does not make create() return null; the caller gets a trace that has already
    // stopped.
    trace->write(header);
    trace->flush();
    return trace;
}

PcapTrace::~PcapTrace() {
    // fclose writes out what stdio still buffers, so it can fail even when earlier writes went
    // through.
    if (std::fclose(file_) != 0 && !failed_) fail(errno);
}

void PcapTrace::write(std::span<const uint8_t> bytes) {
    if (!failed_ && std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) fail(errno);
}

void PcapTrace::flush() {
    if (!failed_ && std::fflush(file_) != 0) fail(errno);
}

void PcapTrace::fail(int error) {
    failed_ = true;
    std::fprintf(stderr,
                 "vantix virtual instrument: cannot write trace file '%s': %s; the trace stops here\n",
                 path_.c_str(), std::strerror(error));
}

void PcapTrace::transfer(uint8_t device, uint8_t endpoint, std::size_t requested,
                         std::span<const uint8_t> data, bool ok, Nanos at) {
    // Counted once per transfer, so both records carry the same id and a reader can pair them.
    ++urb_;
    const bool in = (endpoint & 0x80) != 0;
    const int32_t done = ok ? 0 : kTimedOut;
    if (in) {
        // An IN submission has only a length. With 512 requested and 64 received, the submission
        // says 512 with no data and the completion 64 with 64 bytes; a failed one completes with
        // length 0.
        packet('S', device, endpoint, kInProgress, requested, {}, at);
        packet('C', device, endpoint, done, ok ? data.size() : 0, ok ? data : std::span<const uint8_t>{}, at);
    } else {
        // OUT bytes travel with the submission, and the completion only reports how many were
        // sent.
        packet('S', device, endpoint, kInProgress, data.size(), data, at);
        packet('C', device, endpoint, done, ok ? data.size() : 0, {}, at);
    }
    // Flushing after each pair keeps the file readable up to the last transfer if the process
    // dies.
    flush();
}

void PcapTrace::packet(char event, uint8_t device, uint8_t endpoint, int32_t status, std::size_t length,
                       std::span<const uint8_t> data, Nanos at) {
    // For 1,234,567,890 ns this gives 1 second and 234,567 microseconds; the rest is cut off.
    const auto seconds = at.count() / 1000000000;
    const auto micros = (at.count() % 1000000000) / 1000;
    std::vector<uint8_t> rec;
    // 16 bytes of pcap record header come before the usbmon header. The usbmon fields below must
    // add up to kUsbmonHeaderBytes, or readers misplace the data.
    rec.reserve(16 + kUsbmonHeaderBytes + data.size());
    put<uint32_t>(rec, static_cast<uint32_t>(seconds));
    put<uint32_t>(rec, static_cast<uint32_t>(micros));
    // Captured and original length are equal because nothing is truncated.
    put<uint32_t>(rec, static_cast<uint32_t>(kUsbmonHeaderBytes + data.size()));
    put<uint32_t>(rec, static_cast<uint32_t>(kUsbmonHeaderBytes + data.size()));
    // usbmon binary header (struct mon_bin_hdr with the mmapped tail), host byte order.
    put<uint64_t>(rec, urb_);
    put<uint8_t>(rec, static_cast<uint8_t>(event));
    put<uint8_t>(rec, kBulkTransfer);
    put<uint8_t>(rec, endpoint);
    put<uint8_t>(rec, device);
    put<uint16_t>(rec, 1);                                                // bus number
    put<uint8_t>(rec, '-');                                               // no setup packet
    put<uint8_t>(rec, data.empty() ? (endpoint & 0x80 ? '<' : '>') : 0);  // 0 = data follows
    put<int64_t>(rec, seconds);
    put<int32_t>(rec, static_cast<int32_t>(micros));
    put<int32_t>(rec, status);
    // The first length is the URB's own, the second the bytes that follow in this record; they
    // differ when a record carries no data.
    put<uint32_t>(rec, static_cast<uint32_t>(length));
    put<uint32_t>(rec, static_cast<uint32_t>(data.size()));
    put<uint64_t>(rec, 0);  // setup bytes
    put<int32_t>(rec, 0);   // interval
    put<int32_t>(rec, 0);   // start frame
    put<uint32_t>(rec, 0);  // transfer flags
    put<uint32_t>(rec, 0);  // iso descriptors
    rec.insert(rec.end(), data.begin(), data.end());
    write(rec);
}

}  // namespace vantix::virt
