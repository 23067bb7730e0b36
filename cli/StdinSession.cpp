// SPDX-License-Identifier: MIT
// Standard input copied through its descriptor to a temporary file; its first bytes tell a session
// from text, which std::cin reads whole when there is no temporary file for it.
#include "cli/StdinSession.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <streambuf>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/Device.h"

namespace vantix::cli {
namespace {

constexpr std::size_t kBlockBytes = 1 << 20;

// Up to size bytes from standard input; fewer only at its end. -1 on a read error.
ssize_t readInput(char* out, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(STDIN_FILENO, out + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

// The bytes already read, then the rest of standard input.
class ReplayBuffer : public std::streambuf {
public:
    explicit ReplayBuffer(std::string head) : buffer_(head.begin(), head.end()) {
        setg(buffer_.data(), buffer_.data(), buffer_.data() + buffer_.size());
    }

protected:
    int_type underflow() override {
        if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
        buffer_.resize(kBlockBytes);
        const ssize_t n = readInput(buffer_.data(), buffer_.size());
        if (n <= 0) return traits_type::eof();
        setg(buffer_.data(), buffer_.data(), buffer_.data() + n);
        return traits_type::to_int_type(*gptr());
    }

private:
    std::vector<char> buffer_;
};

bool isZip(std::string_view head) {
    return head.starts_with(std::string_view("PK\x03\x04", 4)) ||
           head.starts_with(std::string_view("PK\x05\x06", 4));
}

}  // namespace

// A temporary file for standard input ($TMPDIR, else /tmp), read back by path(). Where /proc can
// open it by a descriptor it is removed from its folder at once, so that no way of ending (Ctrl-C,
// a closed pipe) leaves it behind; elsewhere it is removed when this ends.
class HeldFile {
public:
    HeldFile();
    ~HeldFile();
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

    // For writing, until closeWriting(); < 0 when no file could be made.
    int fd() const { return fd_; }
    // False when the file system could not keep what was written.
    bool closeWriting();
    const std::string& path() const { return path_; }

private:
    int fd_ = -1;
    int kept_ = -1;      // holds the removed file for path()
    std::string named_;  // the name still to remove, when it could not be removed at once
    std::string path_;
};

HeldFile::HeldFile() {
    const char* dir = std::getenv("TMPDIR");
    std::string name = std::string(dir && *dir ? dir : "/tmp") + "/vantix-stdin-XXXXXX";
    fd_ = ::mkstemp(name.data());
    if (fd_ < 0) return;
    path_ = name;
    named_ = name;
    kept_ = ::open(("/proc/self/fd/" + std::to_string(fd_)).c_str(), O_RDONLY | O_CLOEXEC);
    if (kept_ >= 0 && ::unlink(name.c_str()) == 0) {
        path_ = "/proc/self/fd/" + std::to_string(kept_);
        named_.clear();
    }
}

HeldFile::~HeldFile() {
    if (fd_ >= 0) ::close(fd_);
    if (kept_ >= 0) ::close(kept_);
    if (!named_.empty()) ::unlink(named_.c_str());
}

bool HeldFile::closeWriting() {
    return ::close(std::exchange(fd_, -1)) == 0;
}

std::unique_ptr<StdinSession> StdinSession::take(const std::function<void(uint64_t)>& onCopied) {
    std::string head(4, '\0');
    const ssize_t got = readInput(head.data(), head.size());
    if (got < 0) throw CliError(kExitUsage, "cannot read standard input");
    head.resize(static_cast<std::size_t>(got));
    const bool session = isZip(head);
    auto file = std::make_unique<HeldFile>();
    const int fd = file->fd();
    if (fd < 0 && !session) {
        // Text is read whole as before; std::cin reads through this buffer for the rest of the program.
        static std::unique_ptr<ReplayBuffer> replay;
        replay = std::make_unique<ReplayBuffer>(std::move(head));
        std::cin.rdbuf(replay.get());
        std::cin.clear();
        return nullptr;
    }
    if (fd < 0) throw CliError(kExitFailure, "cannot hold standard input in a temporary file");
    // Removes the file from here on.
    std::unique_ptr<StdinSession> copy(new StdinSession(std::move(file), session));
    std::vector<char> block(kBlockBytes);
    bool written = ::write(fd, head.data(), head.size()) == static_cast<ssize_t>(head.size());
    uint64_t copied = head.size();
    for (ssize_t n = 1; written && n > 0;) {
        n = readInput(block.data(), block.size());
        if (n < 0) throw CliError(kExitUsage, "cannot read standard input");
        written = n == 0 || ::write(fd, block.data(), static_cast<std::size_t>(n)) == n;
        copied += static_cast<uint64_t>(std::max<ssize_t>(n, 0));
        if (onCopied) onCopied(copied);
    }
    if (!copy->file_->closeWriting() || !written)
        throw CliError(kExitFailure, "cannot hold standard input in a temporary file");
    return copy;
}

StdinSession::StdinSession(std::unique_ptr<HeldFile> file, bool session)
    : file_(std::move(file)), session_(session) {}

StdinSession::~StdinSession() = default;

const std::string& StdinSession::path() const {
    return file_->path();
}

}  // namespace vantix::cli
