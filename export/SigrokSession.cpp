// sigrok session v2: a zip of "version", "metadata" and the logic chunks logic-1-1, logic-1-2, ...
#include <zip.h>

#include <memory>
#include <string>
#include <vector>

#include "ExportDetail.h"

namespace vantix::exporter::detail {
namespace {

// Chunk size in bytes; a multiple of every unit size (1, 2 and 4).
constexpr std::size_t kChunkBytes = 4 << 20;

struct ZipDiscard {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using Archive = std::unique_ptr<zip_t, ZipDiscard>;

int unitSize(int channels) {
    return channels <= 8 ? 1 : channels <= 16 ? 2 : 4;
}

std::string metadata(const View& view) {
    // The libsigrok release whose session layout this follows.
    std::string text = "[global]\nsigrok version=0.5.2\n\n[device 1]\ncapturefile=logic-1\n";
    text += "total probes=" + std::to_string(view.channels) + "\n";
    text += "samplerate=" + sampleRateText(view.periodNs) + "\n";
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

}  // namespace

std::string writeSigrok(const std::string& path, const View& view) {
    int error = 0;
    Archive archive(zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error));
    if (!archive) {
        zip_error_t info;
        zip_error_init_with_code(&info, error);
        std::string reason = "cannot create " + path + ": " + zip_error_strerror(&info);
        zip_error_fini(&info);
        return reason;
    }

    const int unit = unitSize(view.channels);
    std::vector<std::string> files = {"2", metadata(view)};
    std::vector<std::string> names = {"version", "metadata"};
    const auto total = static_cast<std::size_t>(view.count) * static_cast<std::size_t>(unit);
    for (std::size_t offset = 0; offset < total; offset += kChunkBytes) {
        const std::size_t bytes = std::min(kChunkBytes, total - offset);
        std::string chunk(bytes, '\0');
        const auto firstSample = static_cast<int64_t>(offset / unit);
        for (std::size_t i = 0; i < bytes / unit; ++i) {
            const uint32_t word = view.word(firstSample + static_cast<int64_t>(i));
            for (int b = 0; b < unit; ++b) chunk[i * unit + b] = static_cast<char>(word >> (8 * b));
        }
        files.push_back(std::move(chunk));
        names.push_back("logic-1-" + std::to_string(files.size() - 2));
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (!addFile(archive.get(), names[i], files[i])) {
            return "cannot write " + path + ": " + zip_strerror(archive.get());
        }
    }
    if (zip_close(archive.get()) < 0) return "cannot write " + path + ": " + zip_strerror(archive.get());
    archive.release();
    return {};
}

}  // namespace vantix::exporter::detail
