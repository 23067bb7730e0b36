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
    if (!out.capture) out.fault = exporter::SessionFault::Invalid;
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
    const auto stop = [&] { return out.cancelled = cancelled && cancelled(); };
    const auto onHeader = [&](const exporter::SessionHeader& header) {
        if (stop()) return false;
        out.analog = header.analog;
        capture = header.capture;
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
        std::memcpy(capture.data.data() + filled, samples, bytes);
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
    if (file.analog.empty()) return {};
    return "アナログチャンネル " + std::to_string(file.analog.size()) + " 本（" + joined(file.analog) +
           "）は表示しません（ビューアはロジックチャンネルのみ表示します）。";
}

}  // namespace vantix::viewer
