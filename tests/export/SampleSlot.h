// SPDX-License-Identifier: MIT
// A CaptureBuffer slot of made-up samples for the export tests, reading files and sessions back,
// and a shell-command runner.
#pragma once

#include <unistd.h>
#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "export/CaptureExport.h"

namespace vantix::exporter::test {

using Slot = std::unique_ptr<uint8_t[][VANTIX_SAMPLES_PER_CHANNEL]>;

// Channels that switch at pseudo-random samples, each differently (byte values vary: any non-zero is high).
inline Slot randomSlot(int channels, int64_t samples, uint32_t seed = 1) {
    Slot slot(new uint8_t[channels][VANTIX_SAMPLES_PER_CHANNEL]());
    uint32_t x = seed * 2654435761u + 1;
    for (int c = 0; c < channels; ++c) {
        bool level = c % 2 != 0;
        for (int64_t i = 0; i < samples; ++i) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            if (x % 5 == 0) level = !level;
            slot[c][i] = level ? static_cast<uint8_t>(1 + x % 255) : 0;
        }
    }
    return slot;
}

// Rows of bytes given as strings of '0' and '1', one per channel.
inline Slot slotFromBits(std::initializer_list<std::string_view> rows) {
    Slot slot(new uint8_t[rows.size()][VANTIX_SAMPLES_PER_CHANNEL]());
    int c = 0;
    for (auto row : rows) {
        for (std::size_t i = 0; i < row.size(); ++i) slot[c][i] = row[i] == '1' ? 0xFF : 0;
        ++c;
    }
    return slot;
}

// A file name in the temporary folder, unique to this process.
inline std::string tempPath(const std::string& name) {
    return (std::filesystem::temp_directory_path() /
            ("vantix-export-" + std::to_string(::getpid()) + "-" + name))
        .string();
}

// Standard output of a shell command.
inline std::string run(const std::string& command) {
    std::string out;
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void writeText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// One member of a zip archive, or "<missing>".
inline std::string zipMember(const std::string& path, const char* name) {
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
    if (!archive) return "<no archive>";
    std::string bytes = "<missing>";
    zip_stat_t stat;
    if (zip_stat(archive, name, 0, &stat) == 0) {
        if (zip_file_t* file = zip_fopen(archive, name, 0)) {
            bytes.assign(stat.size, '\0');
            zip_fread(file, bytes.data(), stat.size);
            zip_fclose(file);
        }
    }
    zip_discard(archive);
    return bytes;
}

// A file's bytes, or for a session (whose zip entries carry the time of writing) its members.
inline std::string comparable(Format format, const std::string& bytes) {
    if (format != Format::Sigrok) return bytes;
    const std::string path = tempPath("members.sr");
    std::ofstream(path, std::ios::binary) << bytes;
    std::string members;
    for (const char* name : {"version", "metadata", "logic-1-1", "logic-1-2"}) {
        members += std::string(name) + ":" + zipMember(path, name) + "\n";
    }
    std::filesystem::remove(path);
    return members;
}

inline bool haveTool(const std::string& name) {
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace vantix::exporter::test
