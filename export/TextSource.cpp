// SPDX-License-Identifier: MIT
#include "export/TextSource.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vantix::exporter {
namespace {

constexpr std::size_t kBlockBytes = 1 << 20;

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

std::string_view MemoryText::next() {
    if (done_) return {};
    done_ = true;
    return text_;
}

bool MemoryText::rewind() {
    done_ = false;
    return true;
}

FileText::FileText(const std::string& path) : path_(path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (fd_ < 0 || ::fstat(fd_, &info) != 0) {
        error_ = "cannot open " + path + ": " + std::strerror(errno);
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        return;
    }
    size_ = static_cast<uint64_t>(info.st_size);
}

FileText::~FileText() {
    if (fd_ >= 0) ::close(fd_);
}

std::string_view FileText::next() {
    if (fd_ < 0 || !error_.empty()) return {};
    buffer_.resize(kBlockBytes);
    while (true) {
        const ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error_ = "cannot read " + path_ + ": " + std::strerror(errno);
            return {};
        }
        position_ += static_cast<uint64_t>(n);
        return {buffer_.data(), static_cast<std::size_t>(n)};
    }
}

bool FileText::rewind() {
    if (fd_ < 0 || !error_.empty()) return false;
    if (::lseek(fd_, 0, SEEK_SET) != 0) {
        error_ = "cannot read " + path_ + " again: " + std::strerror(errno);
        return false;
    }
    position_ = 0;
    return true;
}

bool TextPieces::refill() {
    block_ = source_.next();
    at_ = 0;
    if (onBlock_) onBlock_();
    return !block_.empty();
}

std::optional<std::string_view> TextPieces::checked(std::string_view piece) {
    if (piece.size() <= kMaxPieceBytes) return piece;
    overlong_ = true;
    return std::nullopt;
}

std::optional<std::string_view> TextPieces::word() {
    if (overlong_) return std::nullopt;
    while (true) {
        while (at_ < block_.size() && isSpace(block_[at_])) ++at_;
        if (at_ < block_.size()) break;
        if (!refill()) return std::nullopt;
    }
    const std::size_t start = at_;
    while (at_ < block_.size() && !isSpace(block_[at_])) ++at_;
    if (at_ < block_.size()) return checked(block_.substr(start, at_ - start));
    // The word runs on into the next blocks.
    joined_.assign(block_.substr(start));
    while (joined_.size() <= kMaxPieceBytes && refill()) {
        while (at_ < block_.size() && !isSpace(block_[at_])) ++at_;
        joined_.append(block_.substr(0, at_));
        if (at_ < block_.size()) break;
    }
    return checked(joined_);
}

std::optional<std::string_view> TextPieces::line() {
    if (overlong_) return std::nullopt;
    if (at_ == block_.size() && !refill()) return std::nullopt;
    const std::size_t end = block_.find('\n', at_);
    if (end != std::string_view::npos) {
        const std::string_view line = block_.substr(at_, end - at_);
        at_ = end + 1;
        return checked(line);
    }
    // The line runs on into the next blocks.
    joined_.assign(block_.substr(at_));
    at_ = block_.size();
    while (joined_.size() <= kMaxPieceBytes && refill()) {
        const std::size_t stop = block_.find('\n');
        joined_.append(block_.substr(0, stop));
        if (stop != std::string_view::npos) {
            at_ = stop + 1;
            break;
        }
        at_ = block_.size();
    }
    return checked(joined_);
}

}  // namespace vantix::exporter
