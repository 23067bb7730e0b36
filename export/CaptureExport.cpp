// SPDX-License-Identifier: MIT
// Format names, the interval table, checking a capture's range, and the entry points that send a
// format to a file, a descriptor or a stream.
#include "export/CaptureExport.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <utility>
#include <vector>

#include "common/protocol/Intervals.h"
#include "export/ExportDetail.h"

namespace vantix::exporter {
namespace {

constexpr std::array<std::pair<std::string_view, Format>, 7> kNames = {{
    {"sr", Format::Sigrok},
    {"vcd", Format::Vcd},
    {"csv", Format::Csv},
    {"bin", Format::Binary},
    {"png", Format::Png},
    {"ascii", Format::Ascii},
    {"txt", Format::Ascii},
}};

}  // namespace

std::optional<Format> formatByName(std::string_view name) {
    for (auto [text, format] : kNames) {
        if (name == text) return format;
    }
    return std::nullopt;
}

std::optional<Format> formatByPath(std::string_view path) {
    const auto slash = path.find_last_of('/');
    const auto base = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const auto dot = base.find_last_of('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    std::string extension(base.substr(dot + 1));
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Raw samples only by name (-f bin): ".bin" names too many other files to be taken for them.
    const auto format = formatByName(extension);
    return format == Format::Binary ? std::nullopt : format;
}

std::string_view formatName(Format format) {
    for (auto [text, f] : kNames) {
        if (f == format) return text;
    }
    return "?";
}

int64_t analyzerPeriodNs(int32_t intervalCode) {
    return intervals::analyzerPeriodNs(intervalCode);
}

std::string sampleRateText(int64_t periodNs) {
    // A period of zero or less has no rate to compute, so it is answered here without building a
    // TimeAxis.
    return periodNs > 0 ? detail::TimeAxis::fromPeriodNs(periodNs).rateText() : "0 Hz";
}

namespace detail {

std::optional<View> makeView(const Capture& capture, Range range, std::string* reason, bool streamed) {
    auto fail = [reason](std::string text) {
        *reason = std::move(text);
        return std::nullopt;
    };
    const bool slot = capture.samples != nullptr;
    if (!slot && capture.packed == nullptr && !streamed) return fail("no samples");
    // A slot is the instrument's, of 32 channels at most; packed samples reach 64 in 8 bytes.
    const int most = slot ? VANTIX_CHANNELS : capture::kMaxLogicChannels;
    if (capture.channels < 1 || capture.channels > most) {
        return fail("channel count " + std::to_string(capture.channels) + " is outside 1.." +
                    std::to_string(most));
    }
    if (slot && (capture.sampleCount < 1 || capture.sampleCount > VANTIX_SAMPLES_PER_CHANNEL)) {
        return fail("sample count " + std::to_string(capture.sampleCount) + " is outside 1..262144");
    }
    if (!slot) {
        if (capture.unitSize < 1 || (capture.unitSize > 4 && capture.unitSize != 8)) {
            return fail("unit size " + std::to_string(capture.unitSize) + " is not 1..4 or 8");
        }
        if (capture.channels > capture.unitSize * 8) {
            return fail("channel count " + std::to_string(capture.channels) + " does not fit in " +
                        std::to_string(capture.unitSize) + "-byte samples");
        }
        if (capture.sampleCount < 1) {
            return fail("sample count " + std::to_string(capture.sampleCount) + " is not positive");
        }
    }
    if (capture.rateHz == 0 && capture.periodNs < 0) return fail("the sample period is negative");
    const TimeAxis time = capture.rateHz != 0    ? TimeAxis::fromRateHz(capture.rateHz)
                          : capture.periodNs > 0 ? TimeAxis::fromPeriodNs(capture.periodNs)
                                                 : TimeAxis::unknown();
    const int64_t last = capture.sampleCount;
    if (range.first < 0 || range.first >= last) {
        return fail("the range starts at sample " + std::to_string(range.first) + ", outside 0.." +
                    std::to_string(last - 1));
    }
    const int64_t count = range.count < 0 ? last - range.first : range.count;
    if (count == 0) return fail("the sample range is empty");
    if (count > last - range.first) {
        return fail("the range ends at sample " + std::to_string(range.first + count - 1) +
                    ", past the last sample " + std::to_string(last - 1));
    }
    if (!time.fits(range.first + count)) return fail("the capture lasts too long for a time axis");
    if (capture.timeZero < 0 || capture.timeZero >= last)
        return fail("the time origin, sample " + std::to_string(capture.timeZero) +
                    ", is outside the capture");
    View view{capture.channels, range.first,    count,           time, {},
              capture.samples,  capture.packed, capture.unitSize};
    for (int c = 0; c < capture.channels; ++c) view.names.push_back(capture::channelName(capture.names, c));
    view.timeZero = capture.timeZero;
    return view;
}

std::unique_ptr<Body> makeBody(Format format, Sink& sink, const View& view) {
    switch (format) {
        case Format::Sigrok:
            return sigrokBody(sink, view);
        case Format::Vcd:
            return vcdBody(sink, view);
        case Format::Csv:
            return csvBody(sink, view);
        case Format::Binary:
            return binaryBody(sink, view);
        case Format::Png:
        case Format::Ascii:
            break;
    }
    return nullptr;
}

std::string writeBody(Body& body, const View& view) {
    view.visit([&](const auto& samples) {
        std::vector<uint64_t> words(kWordBlock);
        for (int64_t i = 0; i < view.count; i += kWordBlock) {
            const int n = static_cast<int>(std::min<int64_t>(kWordBlock, view.count - i));
            samples.words(i, n, words.data());
            body.add(words.data(), n);
        }
    });
    return body.finish();
}

void appendNumber(std::string& out, uint64_t value) {
    char digits[kMaxDigits];
    // to_chars writes no terminator; the pointer it returns marks the end of the digits. The
    // largest uint64_t has 20 digits, which kMaxDigits must allow for, as the error code isn't
    // read.
    out.append(digits, std::to_chars(digits, digits + kMaxDigits, value).ptr);
}

}  // namespace detail

namespace {

// A stream the caller owns; a stream reports no reason, only that it failed.
class StreamSink : public detail::Sink {
public:
    explicit StreamSink(std::ostream& out) : Sink("the output stream"), out_(out) {}

protected:
    std::string writeOut(std::string_view bytes) override {
        out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // The stream's state is read after the write, so a stream that had already failed is
        // reported too.
        return out_ ? std::string() : std::string("the stream failed");
    }

private:
    // Held by reference, so the stream must outlive the sink.
    std::ostream& out_;
};

// The whole file into the sink; empty, or why not.
std::string writeFormat(detail::Sink& sink, Format format, const Capture& capture, Range range) {
    std::string reason;
    const auto view = detail::makeView(capture, range, &reason);
    if (!view) return reason;
    switch (format) {
        case Format::Sigrok:
        case Format::Vcd:
        case Format::Csv:
        case Format::Binary:
            reason = detail::writeBody(*detail::makeBody(format, sink, *view), *view);
            break;
        case Format::Png:
            reason = detail::writePng(sink, *view);
            break;
        case Format::Ascii:
            reason = detail::writeAsciiFile(sink, capture, range);
            break;
    }
    if (!reason.empty()) return reason;
    sink.flush();
    return sink.reason();
}

}  // namespace

std::string writeCapture(const std::string& path, Format format, const Capture& capture, Range range) {
    std::string reason;
    // An unusable capture or range leaves the file system untouched.
    if (!detail::makeView(capture, range, &reason)) return reason;
    detail::SafeFile file(path);
    if (!file.openError().empty()) return file.openError();
    reason = writeFormat(file, format, capture, range);
    // commit() is reached only when the whole format was written; its own failure becomes the
    // result.
    return reason.empty() ? file.commit() : reason;
}

std::string checkOutput(const std::string& path) {
    // The SafeFile is dropped without a commit; only whether it could be opened matters here.
    return detail::SafeFile(path).openError();
}

std::string writeCaptureFd(int fd, Format format, const Capture& capture, Range range) {
    // The descriptor number also picks the name given to the sink: 1 is called standard output.
    detail::FdSink sink(fd, fd == 1 ? "standard output" : "descriptor " + std::to_string(fd));
    return writeFormat(sink, format, capture, range);
}

std::string writeCapture(std::ostream& out, Format format, const Capture& capture, Range range) {
    StreamSink sink(out);
    std::string reason = writeFormat(sink, format, capture, range);
    if (!reason.empty()) return reason;
    // The stream may buffer bytes itself, so it is flushed after the sink and its state checked
    // once more.
    out.flush();
    return out ? std::string() : "cannot write the output stream: the stream failed";
}

}  // namespace vantix::exporter
