// SPDX-License-Identifier: MIT
// The sigrok session reader on damaged files. The first byte picks the file: the rest of the input
// as raw bytes (a damaged zip), or a well-formed zip of version "2", the metadata (the text before
// the first NUL) and chunks of logic data (the rest, split at the next NULs), deflated or stored as
// the first byte's second bit says. A refusal has a reason and a kind; an accepted file gives a
// capture whose size, unit and names agree, within the sample limit.
#include <libdeflate.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "export/SigrokSessionReader.h"

namespace {

// Well above what any input (a few KiB) really holds: only sizes a file claims but does not hold
// reach it, and those are refused before memory is taken, so a claim costs the fuzzer no time.
constexpr uint64_t kMaxSampleBytes = 1 << 20;

const std::string& tempFile() {
    static const std::string path = "/dev/shm/vantix-fuzz-" + std::to_string(::getpid()) + ".sr";
    return path;
}

void put16(std::string& out, uint32_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}

void put32(std::string& out, uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

// The zip is written here rather than by libzip: its writer sets up a fresh zlib stream of a few
// hundred KiB for every member, which under the sanitizers cost several times the reading.
std::string zipOf(const std::vector<std::pair<std::string, std::string_view>>& members, bool deflate) {
    static const std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)> compressor(
        libdeflate_alloc_compressor(1), libdeflate_free_compressor);
    std::string zip;
    std::string directory;
    std::size_t bytesIn = 0;
    for (const auto& member : members) bytesIn += member.second.size();
    zip.reserve(bytesIn + bytesIn / 8 + 128 * members.size() + 64);
    directory.reserve(64 * members.size());
    for (const auto& [name, bytes] : members) {
        std::string stored(bytes);
        if (deflate) {
            stored.resize(libdeflate_deflate_compress_bound(compressor.get(), bytes.size()));
            stored.resize(libdeflate_deflate_compress(compressor.get(), bytes.data(), bytes.size(),
                                                      stored.data(), stored.size()));
        }
        const auto offset = static_cast<uint32_t>(zip.size());
        std::string common;  // what the local header and the directory entry share, from the method on
        put16(common, deflate ? 8 : 0);
        put32(common, 0x00210000);  // DOS time and date: 1980-01-01 00:00
        put32(common, libdeflate_crc32(0, bytes.data(), bytes.size()));
        put32(common, static_cast<uint32_t>(stored.size()));
        put32(common, static_cast<uint32_t>(bytes.size()));
        put16(common, static_cast<uint32_t>(name.size()));
        put16(common, 0);  // no extra field
        put32(zip, 0x04034B50);
        put32(zip, 20);  // version needed, no flags
        zip += common + name + stored;
        put32(directory, 0x02014B50);
        put32(directory, 20 | 20 << 16);  // version made by and needed
        put16(directory, 0);              // flags
        directory += common;
        put32(directory, 0);  // comment length, disk
        put16(directory, 0);  // internal attributes
        put32(directory, 0);  // external attributes
        put32(directory, offset);
        directory += name;
    }
    const auto at = static_cast<uint32_t>(zip.size());
    zip += directory;
    put32(zip, 0x06054B50);
    put32(zip, 0);  // disks
    put16(zip, static_cast<uint32_t>(members.size()));
    put16(zip, static_cast<uint32_t>(members.size()));
    put32(zip, static_cast<uint32_t>(directory.size()));
    put32(zip, at);
    put16(zip, 0);  // no comment
    return zip;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // libzip turns every member's DOS time into local time, and without TZ glibc looks at
    // /etc/localtime again each time: most of the system calls of a run.
    setenv("TZ", "UTC", 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string& path = tempFile();
    std::string_view file = input;
    std::string zip;
    if ((data[0] & 1) == 0) {
        const std::size_t nul = std::min(input.find('\0'), input.size());
        std::vector<std::pair<std::string, std::string_view>> members = {{"version", "2"},
                                                                         {"metadata", input.substr(0, nul)}};
        for (std::size_t start = nul + 1, n = 1; start <= input.size(); ++n) {
            const std::size_t end = std::min(input.find('\0', start), input.size());
            members.emplace_back("logic-1-" + std::to_string(n), input.substr(start, end - start));
            start = end + 1;
        }
        zip = zipOf(members, (data[0] & 2) == 0);
        file = zip;
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(file.data(), static_cast<long>(file.size()));
    std::string error;
    auto fault = vantix::exporter::SessionFault::None;
    const auto capture = vantix::exporter::readSigrokSession(path, error, {kMaxSampleBytes}, &fault);
    ::unlink(path.c_str());
    if (!capture) {
        if (error.empty() || fault == vantix::exporter::SessionFault::None) std::abort();
        return 0;
    }
    if (fault != vantix::exporter::SessionFault::None || capture->data.size() > kMaxSampleBytes) std::abort();
    if (capture->channels < 1 || capture->channels > VANTIX_CHANNELS) std::abort();
    if (capture->unitSize != 1 && capture->unitSize != 2 && capture->unitSize != 4) std::abort();
    if (capture->sampleCount < 0 ||
        capture->data.size() != static_cast<std::size_t>(capture->sampleCount) * capture->unitSize)
        std::abort();
    if (capture->names.size() != static_cast<std::size_t>(capture->channels)) std::abort();
    return 0;
}
