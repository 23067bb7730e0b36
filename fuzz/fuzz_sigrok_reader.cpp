// SPDX-License-Identifier: MIT
// The sigrok session reader on damaged files. The first byte picks the file: the rest of the input
// as raw bytes (a damaged zip), or a well-formed zip of version "2", the metadata (the text before
// the first NUL) and chunks of logic data (the rest, split at the next NULs). A refusal has a
// reason and a kind; an accepted file gives a capture whose size, unit and names agree, within the
// sample limit.
#include <unistd.h>
#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "SigrokSessionReader.h"

namespace {

// Well above what any input (a few KiB) really holds: only sizes a file claims but does not hold
// reach it, and those are refused before memory is taken, so a claim costs the fuzzer no time.
constexpr uint64_t kMaxSampleBytes = 1 << 20;

const std::string& tempFile() {
    static const std::string path = "/dev/shm/vantix-fuzz-" + std::to_string(::getpid()) + ".sr";
    return path;
}

bool writeZip(const std::string& path, std::string_view metadata,
              const std::vector<std::string_view>& chunks) {
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (archive == nullptr) return false;
    auto add = [&](const std::string& name, std::string_view bytes) {
        zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
        if (zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE) < 0) zip_source_free(source);
    };
    add("version", "2");
    add("metadata", metadata);
    for (std::size_t i = 0; i < chunks.size(); ++i) add("logic-1-" + std::to_string(i + 1), chunks[i]);
    return zip_close(archive) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string& path = tempFile();
    if ((data[0] & 1) != 0) {
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(input.data(), static_cast<long>(input.size()));
    } else {
        const std::size_t nul = std::min(input.find('\0'), input.size());
        std::vector<std::string_view> chunks;
        std::size_t start = nul + 1;
        while (start <= input.size()) {
            const std::size_t end = std::min(input.find('\0', start), input.size());
            chunks.push_back(input.substr(start, end - start));
            start = end + 1;
        }
        if (!writeZip(path, input.substr(0, nul), chunks)) std::abort();
    }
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
