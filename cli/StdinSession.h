// SPDX-License-Identifier: MIT
// Standard input copied a block at a time into a temporary file so that it streams from there as a
// named file does: a session's zip directory is at its end, out of a pipe's reach, and a VCD is read
// twice (its rate needs every time in it).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vantix::cli {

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

class StdinSession {
public:
    // Standard input's copy; onCopied, when set, hears the bytes copied so far. nullptr when no
    // temporary file can hold a VCD or CSV: std::cin then reads standard input from its first byte
    // (the bytes looked at are given back to it), to be read whole. A session that cannot be held
    // is a failure.
    static std::unique_ptr<StdinSession> take(const std::function<void(uint64_t)>& onCopied = {});
    ~StdinSession();
    StdinSession(const StdinSession&) = delete;
    StdinSession& operator=(const StdinSession&) = delete;

    const std::string& path() const { return file_->path(); }
    // Whether it is a session (a zip) rather than text.
    bool isSession() const { return session_; }

private:
    StdinSession(std::unique_ptr<HeldFile> file, bool session) : file_(std::move(file)), session_(session) {}
    std::unique_ptr<HeldFile> file_;
    bool session_;
};

}  // namespace vantix::cli
