// Format names, the interval table, checking a capture's range, and the terminal view.
#include "CaptureExport.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <sstream>
#include <utility>

#include "ExportDetail.h"
#include "protocol/Intervals.h"

namespace vantix::exporter {
namespace {

constexpr std::array<std::pair<std::string_view, Format>, 6> kNames = {{
    {"sr", Format::Sigrok},
    {"vcd", Format::Vcd},
    {"csv", Format::Csv},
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
    return formatByName(extension);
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
    if (periodNs <= 0) return "0 Hz";
    const int64_t hz = (1'000'000'000 + periodNs / 2) / periodNs;
    static constexpr std::pair<int64_t, const char*> kUnits[] = {
        {1'000'000'000, " GHz"}, {1'000'000, " MHz"}, {1'000, " kHz"}};
    for (auto [scale, unit] : kUnits) {
        if (hz % scale == 0) return std::to_string(hz / scale) + unit;
    }
    return std::to_string(hz) + " Hz";
}

namespace detail {

std::optional<View> makeView(const Capture& capture, Range range, std::string* reason) {
    auto fail = [reason](std::string text) {
        *reason = std::move(text);
        return std::nullopt;
    };
    if (capture.samples == nullptr) return fail("no samples");
    if (capture.channels < 1 || capture.channels > VANTIX_CHANNELS) {
        return fail("channel count " + std::to_string(capture.channels) + " is outside 1..32");
    }
    if (capture.sampleCount < 1 || capture.sampleCount > VANTIX_SAMPLES_PER_CHANNEL) {
        return fail("sample count " + std::to_string(capture.sampleCount) + " is outside 1..262144");
    }
    if (capture.periodNs <= 0) return fail("the sample period is not positive");
    const int64_t last = capture.sampleCount;
    if (range.first < 0 || range.first >= last) {
        return fail("the range starts at sample " + std::to_string(range.first) + ", outside 0.." +
                    std::to_string(last - 1));
    }
    const int64_t count = range.count < 0 ? last - range.first : range.count;
    if (count == 0) return fail("the sample range is empty");
    if (range.first + count > last) {
        return fail("the range ends at sample " + std::to_string(range.first + count - 1) +
                    ", past the last sample " + std::to_string(last - 1));
    }
    View view{capture.samples, capture.channels, range.first, count, capture.periodNs, {}};
    for (int c = 0; c < capture.channels; ++c) {
        const bool named = c < static_cast<int>(capture.names.size()) && !capture.names[c].empty();
        view.names.push_back(named ? capture.names[c] : "CH" + std::to_string(c + 1));
    }
    return view;
}

OutFile::OutFile(const std::string& path) : file_(std::fopen(path.c_str(), "wb")), path_(path) {
    if (!file_) {
        failed_ = true;
        error_ = errno;
    }
    buffer_.reserve(kFlushBytes + 4096);
}

void OutFile::flush() {
    if (file_ && !failed_ && !buffer_.empty() &&
        std::fwrite(buffer_.data(), 1, buffer_.size(), file_.get()) != buffer_.size()) {
        failed_ = true;
        error_ = errno;
    }
    buffer_.clear();
}

std::string OutFile::finish() {
    if (!file_) return "cannot create " + path_ + ": " + std::strerror(error_);
    flush();
    if (std::fclose(file_.release()) != 0 && !failed_) {
        failed_ = true;
        error_ = errno;
    }
    if (failed_) return "cannot write " + path_ + ": " + std::strerror(error_);
    return {};
}

void appendNumber(std::string& out, uint64_t value) {
    char digits[20];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n > 0) out.push_back(digits[--n]);
}

}  // namespace detail

std::string writeCapture(const std::string& path, Format format, const Capture& capture, Range range) {
    std::string reason;
    const auto view = detail::makeView(capture, range, &reason);
    if (!view) return reason;
    switch (format) {
        case Format::Sigrok:
            return detail::writeSigrok(path, *view);
        case Format::Vcd:
            return detail::writeVcd(path, *view);
        case Format::Csv:
            return detail::writeCsv(path, *view);
        case Format::Png:
            return detail::writePng(path, *view);
        case Format::Ascii: {
            detail::OutFile file(path);
            if (file.isOpen()) {
                std::ostringstream text;
                writeAscii(text, capture, range, 80);
                file.put(text.str());
            }
            return file.finish();
        }
    }
    return "unknown format";
}

}  // namespace vantix::exporter
