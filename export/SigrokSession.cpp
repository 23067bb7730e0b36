// SPDX-License-Identifier: MIT
// sigrok session v2: a zip of "version", "metadata" and the logic chunks logic-1-1, logic-1-2, ...
// built in memory, so that it can go to a pipe or standard output as well as to a file.
#include <zip.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "export/ExportDetail.h"

namespace vantix::exporter::detail {
namespace {

// Chunk size in bytes; a multiple of every unit size (1, 2 and 4).
constexpr std::size_t kChunkBytes = 4 << 20;
// Bytes of the finished archive handed to the sink at a time; small enough to stay in the heap.
constexpr std::size_t kCopyBytes = 64 << 10;

struct ZipDiscard {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using Archive = std::unique_ptr<zip_t, ZipDiscard>;

struct SourceFree {
    void operator()(zip_source_t* source) const { zip_source_free(source); }
};
using Source = std::unique_ptr<zip_source_t, SourceFree>;

int unitSize(int channels) {
    return channels <= 8 ? 1 : channels <= 16 ? 2 : 4;
}

std::string metadata(const View& view) {
    // The libsigrok release whose session layout this follows.
    std::string text = "[global]\nsigrok version=0.5.2\n\n[device 1]\ncapturefile=logic-1\n";
    text += "total probes=" + std::to_string(view.channels) + "\n";
    // Without a known rate (an external clock) the key is left out, as sigrok does.
    if (view.time.known()) text += "samplerate=" + view.time.rateText() + "\n";
    text += "total analog=0\n";
    for (int c = 0; c < view.channels; ++c) {
        std::string name = view.names[c];
        for (char& ch : name) {
            if (ch == '\n' || ch == '\r') ch = ' ';
        }
        text += "probe" + std::to_string(c + 1) + "=" + name + "\n";
    }
    text += "unitsize=" + std::to_string(unitSize(view.channels)) + "\n";
    return text;
}

// Add a file whose bytes the archive reads at zip_close; the caller keeps them alive until then.
bool addFile(zip_t* archive, const std::string& name, const std::string& bytes) {
    zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
    if (source == nullptr) return false;
    if (zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
        zip_source_free(source);
        return false;
    }
    return true;
}

template <class Samples>
std::vector<std::string> chunks(const View& view, const Samples& samples) {
    const int unit = unitSize(view.channels);
    std::vector<std::string> out;
    std::vector<uint32_t> words(kWordBlock);
    const auto total = static_cast<std::size_t>(view.count) * static_cast<std::size_t>(unit);
    for (std::size_t offset = 0; offset < total; offset += kChunkBytes) {
        const std::size_t bytes = std::min(kChunkBytes, total - offset);
        std::string chunk(bytes, '\0');
        const auto firstSample = static_cast<int64_t>(offset / unit);
        const auto samplesInChunk = static_cast<int64_t>(bytes / unit);
        for (int64_t i = 0; i < samplesInChunk; i += kWordBlock) {
            const int n = static_cast<int>(std::min<int64_t>(kWordBlock, samplesInChunk - i));
            samples.words(firstSample + i, n, words.data());
            char* at = chunk.data() + i * unit;
            for (int k = 0; k < n; ++k) {
                for (int b = 0; b < unit; ++b) at[k * unit + b] = static_cast<char>(words[k] >> (8 * b));
            }
        }
        out.push_back(std::move(chunk));
    }
    return out;
}

std::string zipReason(zip_error_t* error) {
    return std::string("cannot build the session: ") + zip_error_strerror(error);
}

}  // namespace

std::string writeSigrok(Sink& sink, const View& view) {
    zip_error_t error;
    zip_error_init(&error);
    // The archive's bytes; kept (zip_source_keep) past the archive, which frees its source on close.
    Source memory(zip_source_buffer_create(nullptr, 0, 0, &error));
    if (!memory) return zipReason(&error);
    zip_source_keep(memory.get());
    Archive archive(zip_open_from_source(memory.get(), ZIP_TRUNCATE, &error));
    if (!archive) {
        zip_source_free(memory.get());  // the reference the archive would have taken over
        return zipReason(&error);
    }

    std::vector<std::string> files = {"2", metadata(view)};
    std::vector<std::string> names = {"version", "metadata"};
    for (auto& chunk : view.visit([&](const auto& samples) { return chunks(view, samples); })) {
        files.push_back(std::move(chunk));
        names.push_back("logic-1-" + std::to_string(files.size() - 2));
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (!addFile(archive.get(), names[i], files[i])) {
            return std::string("cannot build the session: ") + zip_strerror(archive.get());
        }
    }
    if (zip_close(archive.get()) < 0) {
        return std::string("cannot build the session: ") + zip_strerror(archive.get());
    }
    archive.release();
    files.clear();

    if (zip_source_open(memory.get()) < 0) return zipReason(zip_source_error(memory.get()));
    std::string block(kCopyBytes, '\0');
    for (;;) {
        const zip_int64_t n = zip_source_read(memory.get(), block.data(), block.size());
        if (n < 0) {
            zip_source_close(memory.get());
            return zipReason(zip_source_error(memory.get()));
        }
        if (n == 0) break;
        sink.putLarge(std::string_view(block.data(), static_cast<std::size_t>(n)));
    }
    zip_source_close(memory.get());
    return {};
}

}  // namespace vantix::exporter::detail
