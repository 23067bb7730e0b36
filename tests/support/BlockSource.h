// SPDX-License-Identifier: MIT
// A text handed to the text readers in blocks of a chosen size, as a file gives it a megabyte at a
// time: words and lines that straddle blocks are where the readers can go wrong.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "export/TextCaptureReader.h"

namespace vantix::test_support {

class BlockSource final : public exporter::TextSource {
public:
    BlockSource(std::string text, std::size_t size) : text_(std::move(text)), size_(size) {}
    std::string_view next() override {
        const std::string_view block = std::string_view(text_).substr(std::min(at_, text_.size()), size_);
        at_ += block.size();
        return block;
    }
    bool rewind() override {
        at_ = 0;
        return true;
    }
    const std::string& error() const override { return error_; }
    uint64_t position() const override { return at_; }
    uint64_t size() const override { return text_.size(); }

private:
    std::string text_;
    std::size_t size_;
    std::size_t at_ = 0;
    std::string error_;
};

}  // namespace vantix::test_support
