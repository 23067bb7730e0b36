// SPDX-License-Identifier: MIT
// The sinks: a buffer in front of a descriptor, and a file staged under a temporary name so that a
// failed write (a full disk, a quota, a lost network share) never replaces a good earlier file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "export/ExportDetail.h"

namespace vantix::exporter::detail {
namespace {

// Attempts at a free temporary name before giving up.
constexpr int kTempAttempts = 100;
// Longest part of the target's name kept in the temporary name, well inside NAME_MAX (255).
constexpr std::size_t kTempBaseChars = 200;

std::string errorText(int error) {
    return std::strerror(error);
}

// Six characters that differ between processes, calls and attempts.
std::string tempSuffix() {
    static std::atomic<uint64_t> counter{0};
    uint64_t x = static_cast<uint64_t>(::getpid()) * 0x9E3779B97F4A7C15u ^
                 static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                 (counter.fetch_add(1) + 1) * 0xBF58476D1CE4E5B9u;
    x ^= x >> 31;
    static constexpr char kDigits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string suffix(6, 'a');
    for (char& c : suffix) {
        c = kDigits[x % 36];
        x /= 36;
    }
    return suffix;
}

// The name /proc gives an open descriptor's file.
std::string procPath(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

}  // namespace

Sink::Sink(std::string name) : name_(std::move(name)) {
    buffer_.reserve(kFlushBytes + 4096);
}

bool Sink::flush() {
    if (!failed() && !buffer_.empty()) fail(writeOut(buffer_));
    buffer_.clear();
    return !failed();
}

void Sink::putLarge(std::string_view bytes) {
    if (flush() && !bytes.empty()) fail(writeOut(bytes));
}

std::string Sink::reason() const {
    return failed() ? "cannot write " + name_ + ": " + error_ : std::string();
}

std::string FdSink::writeOut(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errorText(errno);
        if (n == 0) return errorText(EIO);
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

SafeFile::SafeFile(const std::string& path) : FdSink(-1, path), target_(path) {
    auto cannot = [&](int error) { openError_ = "cannot create " + path + ": " + errorText(error); };
    struct stat st {};
    const bool exists = ::stat(path.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        cannot(EISDIR);
        return;
    }
    struct stat link {};
    const bool dangling = !exists && ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
    if ((exists && !S_ISREG(st.st_mode)) || dangling) {
        // A device, pipe or terminal cannot be staged beside; a dangling link's file does not
        // exist yet, so there is nothing earlier to keep.
        fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd_ < 0) cannot(errno);
        return;
    }
    if (exists) {
        // Replace the file a symbolic link names, not the link.
        if (char* real = ::realpath(path.c_str(), nullptr)) {
            target_ = real;
            std::free(real);
        }
    }
    const auto slash = target_.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : target_.substr(0, slash + 1);
    const std::string base =
        target_.substr(slash == std::string::npos ? 0 : slash + 1).substr(0, kTempBaseChars);
    if (base.empty()) {
        cannot(ENOENT);
        return;
    }
    stage_ = folder + "." + base + ".";
    // A file without a name until commit() links it in, so that a run ended by a signal (Ctrl-C)
    // leaves nothing in the folder; a named temporary file where the file system cannot do that.
    fd_ = ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd_ >= 0 && ::access(procPath(fd_).c_str(), F_OK) != 0) ::close(std::exchange(fd_, -1));
    unnamed_ = fd_ >= 0;
    std::string temp;
    for (int attempt = 0; attempt < kTempAttempts && fd_ < 0; ++attempt) {
        temp = stage_ + tempSuffix();
        fd_ = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ < 0 && errno != EEXIST) break;
    }
    if (fd_ < 0) {
        const int error = errno;
        // The file itself may well be writable: it is its folder that takes no new file beside it.
        if (error == EACCES || error == EPERM || error == EROFS) {
            const std::string shown = folder.size() > 1 ? folder.substr(0, folder.size() - 1) : folder;
            openError_ = "cannot write " + path + ": folder " + (shown.empty() ? "." : shown) +
                         " is not writable: " + errorText(error);
        } else {
            cannot(error);
        }
        return;
    }
    temp_ = temp;
    // The replaced file keeps its permissions; a new one gets the umask's, as any new file.
    if (exists) (void)::fchmod(fd_, st.st_mode & 07777);
}

SafeFile::~SafeFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!temp_.empty()) ::unlink(temp_.c_str());
}

std::string SafeFile::commit() {
    if (!openError_.empty()) return openError_;
    flush();
    // The unnamed file gets its temporary name only now, to be renamed over the target.
    for (int attempt = 0; unnamed_ && !failed() && temp_.empty(); ++attempt) {
        const std::string temp = stage_ + tempSuffix();
        if (::linkat(AT_FDCWD, procPath(fd_).c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            temp_ = temp;
        } else if (errno != EEXIST || attempt + 1 == kTempAttempts) {
            fail(errorText(errno));
        }
    }
    // close reports what the file system could not store before (NFS, quotas).
    if (::close(std::exchange(fd_, -1)) != 0) fail(errorText(errno));
    if (!failed() && !temp_.empty()) {
        if (::rename(temp_.c_str(), target_.c_str()) != 0) {
            fail(errorText(errno));
        } else {
            temp_.clear();
        }
    }
    return reason();
}

}  // namespace vantix::exporter::detail
