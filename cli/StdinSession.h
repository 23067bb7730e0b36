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

class HeldFile;  // the temporary file that holds the copy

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

    const std::string& path() const;
    // Whether it is a session (a zip) rather than text.
    bool isSession() const { return session_; }

private:
    StdinSession(std::unique_ptr<HeldFile> file, bool session);
    std::unique_ptr<HeldFile> file_;
    bool session_;
};

}  // namespace vantix::cli
