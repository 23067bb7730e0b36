// SPDX-License-Identifier: MIT
// Search for the circuit files and the virtual instrument, and the virtual instrument's option list.
#include "session/Locate.h"

#include <cstdlib>
#include <filesystem>
#include <vector>

#ifndef VANTIX_MULTIARCH
#define VANTIX_MULTIARCH ""
#endif

namespace vantix::session {
namespace {

namespace fs = std::filesystem;

bool holdsCircuits(const fs::path& folder) {
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (it->path().extension() == ".ttf") return true;
    }
    return false;
}

std::string withSlash(const fs::path& folder) {
    std::string text = folder.lexically_normal().string();
    if (text.empty() || text.back() != '/') text += '/';
    return text;
}

// The entries of an option list: split at commas that no backslash escapes.
std::vector<std::string_view> entries(std::string_view options) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= options.size(); ++i) {
        if (i + 1 < options.size() && options[i] == '\\') {
            ++i;  // the escaped character belongs to the entry; a lone last backslash is text
            continue;
        }
        if (i == options.size() || options[i] == ',') {
            out.push_back(options.substr(start, i - start));
            start = i + 1;
        }
    }
    return out;
}

}  // namespace

std::string programFolder() {
    std::error_code error;
    const auto exe = fs::read_symlink("/proc/self/exe", error);
    if (error) return "./";
    return exe.parent_path().string() + "/";
}

std::string circuitFolder(const std::string& programFolder) {
    if (holdsCircuits(programFolder)) return programFolder;
    const fs::path shared = fs::path(programFolder) / ".." / "share" / "vantix" / "circuits";
    if (holdsCircuits(shared)) return withSlash(shared);
    return programFolder;
}

std::optional<std::string> virtualPluginPath(const std::string& programFolder) {
    std::error_code error;
    const fs::path beside = fs::path(programFolder) / kVirtualPlugin;
    if (fs::exists(beside, error)) return beside.string();
    const fs::path installed =
        fs::path(programFolder) / ".." / "lib" / VANTIX_MULTIARCH / "vantix" / kVirtualPlugin;
    if (fs::exists(installed, error)) return installed.lexically_normal().string();
    return std::nullopt;
}

std::string expectedPluginPath(const std::string& programFolder) {
    return (fs::path(programFolder) / kVirtualPlugin).string();
}

std::string withVirtualType(std::string_view options, std::string_view type) {
    std::string out = "type=" + std::string(type);
    for (std::string_view entry : entries(options)) {
        // Keys are read as the virtual instrument reads them: spaces and tabs around them do not count.
        std::string_view key = entry.substr(0, entry.find('='));
        while (!key.empty() && (key.front() == ' ' || key.front() == '\t')) key.remove_prefix(1);
        while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.remove_suffix(1);
        if (key == "type" || entry.find_first_not_of(" \t") == std::string_view::npos) continue;
        out += ',';
        out += entry;
    }
    return out;
}

void selectVirtualInstrument(const std::string& pluginPath, std::string_view type) {
    ::setenv("VANTIX_KIT", pluginPath.c_str(), 1);
    const char* current = std::getenv("VANTIX_VIRTUAL");
    ::setenv("VANTIX_VIRTUAL", withVirtualType(current ? current : "", type).c_str(), 1);
}

}  // namespace vantix::session
