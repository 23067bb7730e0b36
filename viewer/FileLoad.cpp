// SPDX-License-Identifier: MIT
#include "viewer/FileLoad.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <new>

#include "capture/HugePages.h"
#include "export/TextCaptureReader.h"

namespace vantix::viewer {
namespace {

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& name : names) out += (out.empty() ? "" : "、") + name;
    return out;
}

// The viewer draws VANTIX_CHANNELS channels at most: the names of the rest, which the header
// then drops, its samples becoming 4-byte ones (the first channels' bytes).
std::vector<std::string> narrowHeader(capture::LogicCapture& capture) {
    if (capture.channels <= VANTIX_CHANNELS) return {};
    std::vector<std::string> beyond(capture.names.begin() + VANTIX_CHANNELS, capture.names.end());
    capture.channels = VANTIX_CHANNELS;
    capture.names.resize(VANTIX_CHANNELS);
    if (!capture.probes.empty()) capture.probes.resize(VANTIX_CHANNELS);
    capture.unitSize = capture::unitSizeFor(VANTIX_CHANNELS);
    return beyond;
}

// count samples of `from` bytes each to their first `to` bytes.
void narrowSamples(const uint8_t* in, int64_t count, int from, int to, uint8_t* out) {
    for (int64_t i = 0; i < count; ++i)
        std::memcpy(out + i * to, in + i * from, static_cast<std::size_t>(to));
}

// Text is read whole, then parsed; the reading is what takes time on a large file.
constexpr std::size_t kTextChunk = 4 << 20;

void loadText(std::ifstream& in, LoadedFile& out, const std::function<void(double)>& progress,
              const std::function<bool()>& cancelled) {
    in.seekg(0, std::ios::end);
    const auto size = static_cast<std::size_t>(std::max<std::streamoff>(0, in.tellg()));
    in.seekg(0);
    // A text capture is many times the size of its samples: more than this cannot be held.
    if (size > exporter::sessionSampleLimit()) {
        out.fault = exporter::SessionFault::TooLarge;
        out.reason = "the file does not fit in memory";
        return;
    }
    std::string text(size, '\0');
    for (std::size_t at = 0; at < size;) {
        if (cancelled && cancelled()) {
            out.cancelled = true;
            return;
        }
        const std::size_t piece = std::min(kTextChunk, size - at);
        if (!in.read(text.data() + at, static_cast<std::streamsize>(piece))) {
            out.fault = exporter::SessionFault::Unreadable;
            out.reason = "the file cannot be read";
            return;
        }
        at += piece;
        if (progress) progress(static_cast<double>(at) / static_cast<double>(size));
    }
    out.capture = exporter::parseTextCapture(text, out.reason);
    if (!out.capture) {
        out.fault = exporter::SessionFault::Invalid;
        return;
    }
    const int unit = out.capture->unitSize;
    out.beyond = narrowHeader(*out.capture);
    if (out.beyond.empty()) return;
    // In place: sample i goes to or before where it was.
    std::vector<uint8_t>& data = out.capture->data;
    const auto samples = static_cast<int64_t>(data.size() / static_cast<std::size_t>(unit));
    narrowSamples(data.data(), samples, unit, out.capture->unitSize, data.data());
    data.resize(static_cast<std::size_t>(samples) * static_cast<std::size_t>(out.capture->unitSize));
}

}  // namespace

LoadedFile loadCaptureFile(const std::string& path, const std::function<void(double)>& progress,
                           const std::function<bool()>& cancelled) {
    LoadedFile out;
    if (std::ifstream in(path, std::ios::binary); in) {
        char head[5] = {};
        in.read(head, sizeof head);
        if (exporter::isTextCapture(std::string_view(head, static_cast<std::size_t>(in.gcount())), path)) {
            in.clear();
            out.text = true;
            try {
                loadText(in, out, progress, cancelled);
            } catch (const std::bad_alloc&) {
                out.capture.reset();
                out.fault = exporter::SessionFault::TooLarge;
                out.reason = "the file does not fit in memory";
            }
            return out;
        }
    }
    capture::LogicCapture capture;
    std::size_t filled = 0, total = 0;
    int fileUnit = 0;  // bytes of each sample as the reader hands them on
    const auto stop = [&] { return out.cancelled = cancelled && cancelled(); };
    const auto onHeader = [&](const exporter::SessionHeader& header) {
        if (stop()) return false;
        out.analog = header.analog;
        capture = header.capture;
        fileUnit = capture.unitSize;
        out.beyond = narrowHeader(capture);
        total = static_cast<std::size_t>(capture.sampleCount) * static_cast<std::size_t>(capture.unitSize);
        if (total > exporter::sessionSampleLimit()) throw std::bad_alloc();
        // Address space for the whole, memory as the samples arrive.
        capture::reserveOnHugePages(capture.data, total);
        return true;
    };
    const auto onSamples = [&](const uint8_t* samples, int64_t count) {
        if (stop()) return false;
        const std::size_t bytes =
            static_cast<std::size_t>(count) * static_cast<std::size_t>(capture.unitSize);
        capture.data.resize(filled + bytes);
        if (fileUnit == capture.unitSize) {
            std::memcpy(capture.data.data() + filled, samples, bytes);
        } else {
            narrowSamples(samples, count, fileUnit, capture.unitSize, capture.data.data() + filled);
        }
        filled += bytes;
        if (progress && total > 0) progress(static_cast<double>(filled) / static_cast<double>(total));
        return true;
    };
    if (!exporter::streamSigrokSession(path, onHeader, onSamples, out.reason, &out.fault)) return out;
    if (out.cancelled) return out;
    out.capture = std::move(capture);
    return out;
}

std::string leftOutText(const LoadedFile& file) {
    std::string out;
    if (!file.analog.empty())
        out +=
            "アナログチャンネル " + std::to_string(file.analog.size()) + " 本（" + joined(file.analog) + "）";
    if (!file.beyond.empty())
        out += std::string(out.empty() ? "" : "と") + std::to_string(VANTIX_CHANNELS + 1) +
               " 本目からのロジックチャンネル " + std::to_string(file.beyond.size()) + " 本（" +
               joined(file.beyond) + "）";
    if (out.empty()) return out;
    const std::string most = std::to_string(VANTIX_CHANNELS);
    const std::string why = file.beyond.empty() ? "ビューアはロジックチャンネルのみ表示します"
                            : file.analog.empty()
                                ? "ビューアが表示するのは " + most + " 本までです"
                                : "ビューアはロジックチャンネルを " + most + " 本まで表示します";
    return out + "は表示しません（" + why + "）。";
}

}  // namespace vantix::viewer
