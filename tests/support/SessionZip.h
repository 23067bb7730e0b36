// SPDX-License-Identifier: MIT
// Zip files built member by member, for the tests that read session files: any members, any method,
// and a member made to claim a size it does not hold, as a forged or damaged file does.
#pragma once

#include <zip.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantix::test_support {

using ZipMembers = std::vector<std::pair<std::string, std::string>>;

// The members in order, each compressed with method; false when libzip refuses.
inline bool writeZip(const std::string& path, const ZipMembers& members, int32_t method) {
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (archive == nullptr) return false;
    for (const auto& [member, bytes] : members) {
        zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
        const zip_int64_t index = zip_file_add(archive, member.c_str(), source, ZIP_FL_OVERWRITE);
        if (index < 0 ||
            zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), method, 0) != 0) {
            zip_discard(archive);
            return false;
        }
    }
    return zip_close(archive) == 0;
}

// Make a member claim another uncompressed size (below 4 GiB) in its local header and in the
// central directory alike; false when the file has no such member.
inline bool claimSize(const std::string& path, const std::string& member, uint32_t size) {
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    int patched = 0;
    const auto patch = [&](std::string_view signature, std::size_t nameLengthAt, std::size_t nameAt,
                           std::size_t sizeAt) {
        for (auto at = bytes.find(signature); at != std::string::npos; at = bytes.find(signature, at + 4)) {
            if (at + nameAt > bytes.size()) break;
            const auto length =
                static_cast<std::size_t>(static_cast<uint8_t>(bytes[at + nameLengthAt]) |
                                         static_cast<uint8_t>(bytes[at + nameLengthAt + 1]) << 8);
            if (bytes.compare(at + nameAt, length, member) != 0) continue;
            for (int b = 0; b < 4; ++b) bytes[at + sizeAt + b] = static_cast<char>(size >> (8 * b));
            ++patched;
        }
    };
    patch("PK\x03\x04", 26, 30, 22);
    patch("PK\x01\x02", 28, 46, 24);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return patched == 2;
}

}  // namespace vantix::test_support
