// SPDX-License-Identifier: MIT
// sigrok session v2: a zip of "version", "metadata" and the logic chunks logic-1-1, logic-1-2, ...
// Each member is deflated whole and written with its sizes known, so the archive goes out in one
// pass, as its samples arrive, to a pipe or standard output as well as to a file.
#include <libdeflate.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "export/ExportDetail.h"

namespace vantix::exporter::detail {
namespace {

// Chunk size in bytes; a multiple of every unit size (1, 2 and 4).
constexpr std::size_t kChunkBytes = 4 << 20;
// libdeflate's level 6: within a few percent of the smallest files at several times the speed.
constexpr int kDeflateLevel = 6;
// Fields of 32 bits that do not hold the value say so with all ones, the value going in zip64 fields.
constexpr uint64_t kZip32Max = 0xFFFFFFFFu;
// Every member gets the same time stamp (the zip epoch, 1980-01-01 00:00), so the same capture
// always gives the same bytes.
constexpr uint16_t kDosTime = 0;
constexpr uint16_t kDosDate = (0 << 9) | (1 << 5) | 1;

void put16(std::string& out, uint32_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8 & 0xFF));
}

void put32(std::string& out, uint64_t v) {
    for (int b = 0; b < 4; ++b) out.push_back(static_cast<char>(v >> (8 * b) & 0xFF));
}

void put64(std::string& out, uint64_t v) {
    for (int b = 0; b < 8; ++b) out.push_back(static_cast<char>(v >> (8 * b) & 0xFF));
}

struct FreeCompressor {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

// A zip archive written member by member into a sink: each member's local header, with its
// checksum and sizes, then its bytes; the central directory at the end. zip64 records are added
// only where an offset passes 4 GiB (a member never does: a chunk is 4 MiB).
class ZipWriter {
public:
    explicit ZipWriter(Sink& sink) : sink_(sink), compressor_(libdeflate_alloc_compressor(kDeflateLevel)) {}

    // Empty, or why the member could not be made.
    std::string add(const std::string& name, std::string_view bytes) {
        if (!compressor_) return "cannot build the session: out of memory";
        const uint32_t crc = libdeflate_crc32(0, bytes.data(), bytes.size());
        packed_.resize(libdeflate_deflate_compress_bound(compressor_.get(), bytes.size()));
        std::size_t size = libdeflate_deflate_compress(compressor_.get(), bytes.data(), bytes.size(),
                                                       packed_.data(), packed_.size());
        // Samples that do not shrink (noise) are stored as they are.
        const bool stored = size == 0 || size >= bytes.size();
        const uint16_t method = stored ? 0 : 8;
        if (stored) size = bytes.size();

        std::string head;
        put32(head, 0x04034b50);
        put16(head, 20);  // version needed: 2.0, deflate
        put16(head, 0);   // flags
        put16(head, method);
        put16(head, kDosTime);
        put16(head, kDosDate);
        put32(head, crc);
        put32(head, size);
        put32(head, bytes.size());
        put16(head, static_cast<uint32_t>(name.size()));
        put16(head, 0);  // extra field
        head += name;
        sink_.put(head);
        sink_.putLarge(stored ? bytes : std::string_view(packed_.data(), size));

        const bool far = offset_ >= kZip32Max;
        put32(central_, 0x02014b50);
        put16(central_, 3 << 8 | 45);    // made by: Unix, 4.5
        put16(central_, far ? 45 : 20);  // version needed: 4.5 for zip64
        put16(central_, 0);
        put16(central_, method);
        put16(central_, kDosTime);
        put16(central_, kDosDate);
        put32(central_, crc);
        put32(central_, size);
        put32(central_, bytes.size());
        put16(central_, static_cast<uint32_t>(name.size()));
        put16(central_, far ? 12 : 0);  // extra field: the zip64 offset
        put16(central_, 0);             // comment
        put16(central_, 0);             // disk
        put16(central_, 0);             // internal attributes
        put32(central_, uint64_t{0100644} << 16);
        put32(central_, far ? kZip32Max : offset_);
        central_ += name;
        if (far) {
            put16(central_, 0x0001);
            put16(central_, 8);
            put64(central_, offset_);
        }
        offset_ += head.size() + size;
        ++entries_;
        return {};
    }

    void finish() {
        const uint64_t start = offset_;
        const uint64_t size = central_.size();
        std::string end = std::move(central_);
        if (start >= kZip32Max || size >= kZip32Max || entries_ >= 0xFFFF) {
            const uint64_t record = start + size;
            put32(end, 0x06064b50);
            put64(end, 44);  // the record's size after this field
            put16(end, 3 << 8 | 45);
            put16(end, 45);
            put32(end, 0);  // this disk
            put32(end, 0);  // the directory's disk
            put64(end, entries_);
            put64(end, entries_);
            put64(end, size);
            put64(end, start);
            put32(end, 0x07064b50);
            put32(end, 0);
            put64(end, record);
            put32(end, 1);  // disks
        }
        put32(end, 0x06054b50);
        put16(end, 0);
        put16(end, 0);
        put16(end, entries_ >= 0xFFFF ? 0xFFFF : static_cast<uint32_t>(entries_));
        put16(end, entries_ >= 0xFFFF ? 0xFFFF : static_cast<uint32_t>(entries_));
        put32(end, size >= kZip32Max ? kZip32Max : size);
        put32(end, start >= kZip32Max ? kZip32Max : start);
        put16(end, 0);  // comment
        sink_.put(end);
    }

private:
    Sink& sink_;
    std::unique_ptr<libdeflate_compressor, FreeCompressor> compressor_;
    std::vector<char> packed_;
    std::string central_;
    uint64_t offset_ = 0;
    uint64_t entries_ = 0;
};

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
    text += "unitsize=" + std::to_string(fileUnitSize(view.channels)) + "\n";
    return text;
}

// Samples gather into a chunk, which goes out deflated when full and at the end.
class SigrokBody : public Body {
public:
    SigrokBody(Sink& sink, const View& view) : zip_(sink), unit_(fileUnitSize(view.channels)) {
        error_ = zip_.add("version", "2");
        if (error_.empty()) error_ = zip_.add("metadata", metadata(view));
        chunk_.reserve(kChunkBytes);
    }

    void add(const uint64_t* words, int n) override {
        while (n > 0) {
            const int take = static_cast<int>(
                std::min<std::size_t>(static_cast<std::size_t>(n), (kChunkBytes - chunk_.size()) / unit_));
            const std::size_t at = chunk_.size();
            chunk_.resize(at + static_cast<std::size_t>(take) * unit_);
            packWords(words, take, unit_, chunk_.data() + at);
            words += take;
            n -= take;
            if (chunk_.size() == kChunkBytes) flushChunk();
        }
    }

    std::string finish() override {
        if (!chunk_.empty()) flushChunk();
        if (!error_.empty()) return error_;
        zip_.finish();
        return {};
    }

private:
    void flushChunk() {
        if (error_.empty()) error_ = zip_.add("logic-1-" + std::to_string(++chunks_), chunk_);
        chunk_.clear();
    }

    ZipWriter zip_;
    int unit_;
    std::string chunk_;
    int chunks_ = 0;
    std::string error_;
};

}  // namespace

std::unique_ptr<Body> sigrokBody(Sink& sink, const View& view) {
    return std::make_unique<SigrokBody>(sink, view);
}

}  // namespace vantix::exporter::detail
