// SPDX-License-Identifier: MIT
// A session on standard input, copied a block at a time into a temporary file so that it streams
// from there as a named file does: the zip's directory is at its end, out of a pipe's reach.
#pragma once

#include <memory>
#include <string>

namespace vantix::cli {

class StdinSession {
public:
    // When standard input holds a session (a zip): its copy. Otherwise nullptr, and std::cin reads
    // standard input from its first byte as before (the bytes looked at are given back to it).
    static std::unique_ptr<StdinSession> take();
    ~StdinSession();
    StdinSession(const StdinSession&) = delete;
    StdinSession& operator=(const StdinSession&) = delete;

    const std::string& path() const { return path_; }

private:
    explicit StdinSession(std::string path) : path_(std::move(path)) {}
    std::string path_;
};

}  // namespace vantix::cli
