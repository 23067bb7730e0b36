// SPDX-License-Identifier: MIT
// libsigrokdecode has one process-wide state (its embedded Python, its decoder list and its log):
// every call into it is made under libraryLock(), which also initialises it on first use.
#pragma once

#include <glib.h>
#include <signal.h>

#include <iterator>
#include <mutex>
#include <string>

#include "decode/Decoders.h"

struct srd_decoder;

namespace vantix::decode::detail {

// Python takes SIGINT and ignores SIGPIPE and SIGXFSZ when it starts or imports its signal module;
// the program keeps its own handling of them (Ctrl-C ends a capture, a closed pipe ends the output).
inline constexpr int kKeptSignals[] = {SIGINT, SIGPIPE, SIGXFSZ};

class LibraryLock {
public:
    LibraryLock();
    ~LibraryLock();
    LibraryLock(const LibraryLock&) = delete;
    LibraryLock& operator=(const LibraryLock&) = delete;
    // Empty when libsigrokdecode is running, else why it cannot start.
    const std::string& startError() const;
    // What the library logged as errors since the last call, as one line (the last error's last
    // line); empty when nothing. *first, when given, gets the whole text of the first of them.
    std::string takeLoggedError(std::string* first = nullptr);

private:
    std::unique_lock<std::mutex> lock_;
    struct sigaction saved_[std::size(kKeptSignals)];
};

// Owns one reference to a GVariant (sinking a floating one).
class Variant {
public:
    explicit Variant(GVariant* v = nullptr) : v_(v ? g_variant_ref_sink(v) : nullptr) {}
    ~Variant() {
        if (v_) g_variant_unref(v_);
    }
    Variant(Variant&& other) noexcept : v_(other.v_) { other.v_ = nullptr; }
    Variant& operator=(Variant&&) = delete;
    Variant(const Variant&) = delete;
    GVariant* get() const { return v_; }
    // Hands the reference to a callee that takes it over.
    GVariant* release() {
        GVariant* v = v_;
        v_ = nullptr;
        return v;
    }

private:
    GVariant* v_;
};

Variant toVariant(const OptionValue& value);
OptionValue fromVariant(GVariant* v);

// The description of a loaded decoder.
DecoderInfo describe(const srd_decoder& decoder);

}  // namespace vantix::decode::detail
