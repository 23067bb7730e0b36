// SPDX-License-Identifier: MIT
// Pattern files are read with a bound, so a device (/dev/zero) or a huge file cannot exhaust memory.
#include "cli/PatternFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cli/Device.h"

namespace vantix::cli {
namespace {

// Closes the descriptor it was given unless it is standard input.
struct Descriptor {
    explicit Descriptor(int fd) : fd(fd) {}
    ~Descriptor() {
        if (fd > STDIN_FILENO) ::close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int fd;
};

std::string tooLarge(const std::string& shown) {
    return "--pattern-file: " + shown + " is larger than any pattern a generator holds (" +
           std::to_string(kMaxPatternFileBytes) + " bytes)";
}

}  // namespace

std::string readPatternFile(const std::string& path) {
    const bool standardInput = path == "-";
    const std::string shown = standardInput ? "standard input" : "'" + path + "'";
    const Descriptor file(standardInput ? STDIN_FILENO
                                        : ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.fd < 0)
        throw CliError(kExitUsage, "--pattern-file: cannot read " + shown + ": " + std::strerror(errno));
    if (!standardInput) {
        struct stat info {};
        if (::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            throw CliError(kExitUsage, "--pattern-file: " + shown + " is not a regular file");
        }
        if (info.st_size > kMaxPatternFileBytes) throw CliError(kExitUsage, tooLarge(shown));
        ::fcntl(file.fd, F_SETFL, ::fcntl(file.fd, F_GETFL) & ~O_NONBLOCK);
    }
    std::string text;
    char buffer[65536];
    while (true) {
        const ssize_t n = ::read(file.fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0)
            throw CliError(kExitUsage,
                           "--pattern-file: reading " + shown + " failed: " + std::strerror(errno));
        if (n == 0) break;
        // A file that grows while it is read, or an endless pipe, is cut off at the bound.
        if (static_cast<int64_t>(text.size()) + n > kMaxPatternFileBytes)
            throw CliError(kExitUsage, tooLarge(shown));
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

}  // namespace vantix::cli
