// SPDX-License-Identifier: MIT
// Text read a block at a time, from memory or a file, and cut into words or lines that may straddle
// the blocks: what the VCD and CSV readers take, so that a file of any length is read in bounded
// memory.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantix::exporter {

class TextSource {
public:
    virtual ~TextSource() = default;
    // The next block, valid until the next call; empty at the end or after a read error.
    virtual std::string_view next() = 0;
    // Back to the first byte; false (error() says why) when that fails.
    virtual bool rewind() = 0;
    // Why a read failed; empty while none has.
    virtual const std::string& error() const = 0;
    // The bytes handed out since the last rewind, and the whole text's.
    virtual uint64_t position() const = 0;
    virtual uint64_t size() const = 0;
};

// A text in memory, as one block.
class MemoryText final : public TextSource {
public:
    explicit MemoryText(std::string_view text) : text_(text) {}
    std::string_view next() override;
    bool rewind() override;
    const std::string& error() const override { return error_; }
    uint64_t position() const override { return done_ ? text_.size() : 0; }
    uint64_t size() const override { return text_.size(); }

private:
    std::string_view text_;
    bool done_ = false;
    std::string error_;
};

// A file read a megabyte at a time.
class FileText final : public TextSource {
public:
    // error() is "cannot open PATH: why" when it cannot be opened.
    explicit FileText(const std::string& path);
    ~FileText() override;
    FileText(const FileText&) = delete;
    FileText& operator=(const FileText&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    std::string_view next() override;
    bool rewind() override;
    const std::string& error() const override { return error_; }
    uint64_t position() const override { return position_; }
    uint64_t size() const override { return size_; }

private:
    std::string path_;
    int fd_ = -1;
    uint64_t size_ = 0;
    uint64_t position_ = 0;
    std::vector<char> buffer_;
    std::string error_;
};

// The words (runs of anything but space, tab, CR and LF) or the lines (up to a LF, left out; a
// last line without one) of a source, each valid until the next call. A piece straddling blocks
// is put together in a buffer of its own, of at most kMaxPieceBytes and a block: a longer piece
// (a file with no line ends, say) ends the pieces, and overlong() says so.
class TextPieces {
public:
    // No word or line of a text capture comes near this.
    static constexpr std::size_t kMaxPieceBytes = std::size_t{1} << 20;

    // onBlock, when set, is called after each block is taken from the source.
    explicit TextPieces(TextSource& source, std::function<void()> onBlock = {})
        : source_(source), onBlock_(std::move(onBlock)) {}
    std::optional<std::string_view> word();
    std::optional<std::string_view> line();
    // Whether the pieces ended at one longer than kMaxPieceBytes.
    bool overlong() const { return overlong_; }

private:
    bool refill();
    std::optional<std::string_view> checked(std::string_view piece);
    TextSource& source_;
    std::function<void()> onBlock_;
    std::string_view block_;
    std::size_t at_ = 0;
    std::string joined_;
    bool overlong_ = false;
};

}  // namespace vantix::exporter
