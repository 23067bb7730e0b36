// SPDX-License-Identifier: MIT
// The streamed capture: the range cut from the blocks as they pass, each block turned into words
// for the same format bodies the whole-capture writers use.
#include "export/CaptureStream.h"

#include <algorithm>
#include <vector>

#include "export/ExportDetail.h"

namespace vantix::exporter {

CaptureStream::CaptureStream() = default;
CaptureStream::~CaptureStream() = default;

bool CaptureStream::streams(Format format) {
    return format == Format::Sigrok || format == Format::Vcd || format == Format::Csv ||
           format == Format::Binary;
}

std::unique_ptr<CaptureStream> CaptureStream::open(std::unique_ptr<detail::Sink> sink, Format format,
                                                   const Capture& header, Range range, std::string* reason) {
    if (!streams(format)) {
        *reason = std::string(formatName(format)) + " needs the whole capture at once";
        return nullptr;
    }
    if (header.samples != nullptr || header.packed != nullptr) {
        *reason = "a streamed capture brings its samples through write()";
        return nullptr;
    }
    auto view = detail::makeView(header, range, reason, true);
    if (!view) return nullptr;
    std::unique_ptr<CaptureStream> stream(new CaptureStream());
    stream->sink_ = std::move(sink);
    stream->view_ = std::make_unique<detail::View>(std::move(*view));
    stream->body_ = detail::makeBody(format, *stream->sink_, *stream->view_);
    stream->unitSize_ = header.unitSize;
    return stream;
}

std::unique_ptr<CaptureStream> CaptureStream::toFile(const std::string& path, Format format,
                                                     const Capture& header, Range range,
                                                     std::string* reason) {
    // An unusable header leaves the file system untouched.
    if (!streams(format) || !detail::makeView(header, range, reason, true)) {
        if (!streams(format)) *reason = std::string(formatName(format)) + " needs the whole capture at once";
        return nullptr;
    }
    auto file = std::make_unique<detail::SafeFile>(path);
    if (!file->openError().empty()) {
        *reason = file->openError();
        return nullptr;
    }
    return open(std::move(file), format, header, range, reason);
}

std::unique_ptr<CaptureStream> CaptureStream::toFd(int fd, Format format, const Capture& header, Range range,
                                                   std::string* reason) {
    return open(std::make_unique<detail::FdSink>(
                    fd, fd == 1 ? "standard output" : "descriptor " + std::to_string(fd)),
                format, header, range, reason);
}

bool CaptureStream::write(const uint8_t* packed, int64_t count) {
    const detail::View& view = *view_;
    const int64_t end = view.first + view.count;
    // The part of [seen_, seen_ + count) inside the range.
    const int64_t from = std::max(seen_, view.first);
    const int64_t to = std::min(seen_ + count, end);
    if (from < to) {
        const detail::PackedSource source{packed, unitSize_, detail::PackedSource::maskOf(view.channels),
                                          from - seen_};
        std::vector<uint64_t> words(detail::kWordBlock);
        for (int64_t i = 0; i < to - from && !sink_->failed(); i += detail::kWordBlock) {
            const int n = static_cast<int>(std::min<int64_t>(detail::kWordBlock, to - from - i));
            source.words(i, n, words.data());
            body_->add(words.data(), n);
        }
    }
    seen_ += count;
    return !sink_->failed() && seen_ < end;
}

std::string CaptureStream::finish() {
    const detail::View& view = *view_;
    // A failed write stopped the samples early: that is the reason, not their end.
    if (sink_->failed()) return sink_->reason();
    if (seen_ < view.first + view.count) {
        return "the capture ended at sample " + std::to_string(seen_) + ", before the range's end";
    }
    std::string reason = body_->finish();
    if (!reason.empty()) return reason;
    if (auto* file = dynamic_cast<detail::SafeFile*>(sink_.get())) return file->commit();
    sink_->flush();
    return sink_->reason();
}

}  // namespace vantix::exporter
