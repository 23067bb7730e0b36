// SPDX-License-Identifier: MIT
// sigrok session v2: a zip of "version" ("2"), "metadata" (an ini text naming the channels, the
// rate and the unit size) and the logic chunks <capturefile>-1, -2, ... holding packed samples.
#include "SigrokSessionReader.h"

#include <libdeflate.h>
#include <zip.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <fstream>
#include <map>
#include <memory>
#include <new>
#include <system_error>
#include <thread>

#include "HugePages.h"

namespace vantix::exporter {
namespace {

struct ZipDiscard {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using Archive = std::unique_ptr<zip_t, ZipDiscard>;

struct ZipClose {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using Member = std::unique_ptr<zip_file_t, ZipClose>;

// No session's metadata or version text comes near this; a larger one is not a session.
constexpr zip_uint64_t kMaxTextBytes = 1 << 20;

std::string trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

std::optional<int64_t> parseInt(const std::string& text) {
    int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// A member's sizes, method and checksum; nullopt when the archive has none of that name.
std::optional<zip_stat_t> memberStat(zip_t* archive, const std::string& name) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat(archive, name.c_str(), 0, &stat) != 0 || (stat.valid & ZIP_STAT_SIZE) == 0)
        return std::nullopt;
    return stat;
}

// Uncompressed size of a member, nullopt when the archive has none of that name.
std::optional<zip_uint64_t> memberSize(zip_t* archive, const std::string& name) {
    const auto stat = memberStat(archive, name);
    if (!stat) return std::nullopt;
    return stat->size;
}

// Read a whole member into out; empty on success, else the reason.
std::string readMember(zip_t* archive, const std::string& name, uint8_t* out, zip_uint64_t size) {
    Member file(zip_fopen(archive, name.c_str(), 0));
    if (!file) return "cannot read " + name + ": " + zip_strerror(archive);
    zip_uint64_t done = 0;
    while (done < size) {
        const zip_int64_t n = zip_fread(file.get(), out + done, size - done);
        if (n < 0) return "damaged data in " + name + ": " + zip_file_strerror(file.get());
        if (n == 0) return name + " is shorter than the archive says";
        done += static_cast<zip_uint64_t>(n);
    }
    // The checksum is only verified once the end of the member has been read.
    char extra;
    if (zip_fread(file.get(), &extra, 1) < 0)
        return "damaged data in " + name + ": " + zip_file_strerror(file.get());
    return {};
}

struct Chunk {
    std::string name;
    zip_stat_t stat;
    zip_uint64_t offset = 0;  // where its samples go
};

struct FreeDecompressor {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};
using Decompressor = std::unique_ptr<libdeflate_decompressor, FreeDecompressor>;

std::string zipReason(int code) {
    zip_error_t info;
    zip_error_init_with_code(&info, code);
    std::string reason = zip_error_strerror(&info);
    zip_error_fini(&info);
    return reason;
}

// One chunk's samples into out. A deflated chunk is read as it is stored and inflated in one call
// straight into out, its checksum taken after: several times faster than inflating it through
// libzip's stream and buffers. Anything else goes through libzip.
std::string readChunk(zip_t* archive, const Chunk& chunk, uint8_t* out, std::vector<uint8_t>& packed,
                      Decompressor& inflater) {
    const zip_stat_t& stat = chunk.stat;
    constexpr zip_uint64_t kNeeds =
        ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC | ZIP_STAT_ENCRYPTION_METHOD;
    if ((stat.valid & kNeeds) != kNeeds || stat.comp_method != ZIP_CM_DEFLATE ||
        stat.encryption_method != ZIP_EM_NONE) {
        return readMember(archive, chunk.name, out, stat.size);
    }
    if (!inflater) inflater.reset(libdeflate_alloc_decompressor());
    if (!inflater) return "cannot read " + chunk.name + ": " + zipReason(ZIP_ER_MEMORY);
    try {
        packed.resize(stat.comp_size);
    } catch (const std::bad_alloc&) {
        return "cannot read " + chunk.name + ": " + zipReason(ZIP_ER_MEMORY);
    }
    Member file(zip_fopen(archive, chunk.name.c_str(), ZIP_FL_COMPRESSED));
    if (!file) return "cannot read " + chunk.name + ": " + zip_strerror(archive);
    zip_uint64_t done = 0;
    while (done < stat.comp_size) {
        const zip_int64_t n = zip_fread(file.get(), packed.data() + done, stat.comp_size - done);
        if (n < 0) return "damaged data in " + chunk.name + ": " + zip_file_strerror(file.get());
        if (n == 0) return chunk.name + " is shorter than the archive says";
        done += static_cast<zip_uint64_t>(n);
    }
    // Without a length out, anything but exactly the listed size of samples is an error.
    if (libdeflate_deflate_decompress(inflater.get(), packed.data(), packed.size(), out, stat.size,
                                      nullptr) != LIBDEFLATE_SUCCESS) {
        return "damaged data in " + chunk.name + ": " + zipReason(ZIP_ER_COMPRESSED_DATA);
    }
    if (libdeflate_crc32(0, out, stat.size) != stat.crc) {
        return "damaged data in " + chunk.name + ": " + zipReason(ZIP_ER_CRC);
    }
    return {};
}

// Inflate every chunk into out, on two threads when the file has several: inflating is most of the
// time of opening a large file. Each thread reads through its own handle, as one archive handle
// is not to be shared between threads. Empty on success, else the first damaged chunk's reason.
std::string readChunks(zip_t* archive, const std::string& path, const std::vector<Chunk>& chunks,
                       uint8_t* out) {
    std::vector<std::string> errors(chunks.size());
    std::atomic<std::size_t> next{0};
    auto work = [&](zip_t* handle) {
        std::vector<uint8_t> packed;
        Decompressor inflater;
        // Chunks are taken in order, so every chunk before a damaged one is read to the end.
        for (std::size_t i = next++; i < chunks.size(); i = next++) {
            errors[i] = readChunk(handle, chunks[i], out + chunks[i].offset, packed, inflater);
            if (!errors[i].empty()) next = chunks.size();
        }
    };
    Archive second;
    std::thread helper;
    if (chunks.size() > 1 && std::thread::hardware_concurrency() > 1) {
        int code = 0;
        second.reset(zip_open(path.c_str(), ZIP_RDONLY, &code));
        try {
            if (second) helper = std::thread(work, second.get());
        } catch (const std::system_error&) {
            // No thread to be had: this one reads them all.
        }
    }
    work(archive);
    if (helper.joinable()) helper.join();
    for (const std::string& error : errors) {
        if (!error.empty()) return error;
    }
    return {};
}

std::optional<std::string> readText(zip_t* archive, const std::string& name, std::string& error) {
    const auto size = memberSize(archive, name);
    if (!size) {
        error = "not a sigrok session: it has no " + name + " entry";
        return std::nullopt;
    }
    if (*size > kMaxTextBytes) {
        error = "not a sigrok session: its " + name + " entry is " + std::to_string(*size) + " bytes";
        return std::nullopt;
    }
    std::string text(*size, '\0');
    error = readMember(archive, name, reinterpret_cast<uint8_t*>(text.data()), *size);
    if (!error.empty()) return std::nullopt;
    return text;
}

// The keys of one [section] of an ini text, values trimmed.
std::map<std::string, std::string> iniSection(const std::string& text, const std::string& section) {
    std::map<std::string, std::string> keys;
    bool inside = false;
    std::size_t at = 0;
    while (at < text.size()) {
        auto end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = trim(std::string_view(text).substr(at, end - at));
        at = end + 1;
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line.front() == '[') {
            inside = line == "[" + section + "]";
            continue;
        }
        const auto eq = line.find('=');
        if (inside && eq != std::string::npos) keys[trim(line.substr(0, eq))] = trim(line.substr(eq + 1));
    }
    return keys;
}

std::string archiveError(int code, const std::string& path) {
    switch (code) {
        case ZIP_ER_NOZIP: {
            // A zip cut short still starts with a member header but has lost its directory at the end.
            char head[4] = {};
            std::ifstream(path, std::ios::binary).read(head, sizeof head);
            if (std::string_view(head, 4) == std::string_view("PK\x03\x04", 4)) {
                return "damaged or truncated file: " + path + " has lost the end of its zip archive";
            }
            return "not a sigrok session: " + path + " is not a zip archive";
        }
        case ZIP_ER_INCONS:
            return "damaged or truncated file: " + path;
        default: {
            zip_error_t info;
            zip_error_init_with_code(&info, code);
            std::string reason = "cannot open " + path + ": " + zip_error_strerror(&info);
            zip_error_fini(&info);
            return reason;
        }
    }
}

struct Layout {
    std::string captureFile;
    int totalProbes = 0;
    int unitSize = 0;
    uint64_t rate = 0;
    std::map<int, std::string> probes;  // 0-based bit -> name
};

std::optional<Layout> parseMetadata(const std::string& text, std::string& error) {
    const auto keys = iniSection(text, "device 1");
    auto fail = [&error](std::string reason) {
        error = std::move(reason);
        return std::nullopt;
    };
    Layout layout;
    const auto find = [&keys](const std::string& key) -> const std::string* {
        const auto it = keys.find(key);
        return it == keys.end() ? nullptr : &it->second;
    };
    if (const auto* file = find("capturefile"); file && !file->empty()) {
        layout.captureFile = *file;
    } else {
        return fail("the session holds no logic data (no capturefile in its metadata)");
    }
    const auto* total = find("total probes");
    const auto totalValue = total ? parseInt(*total) : std::nullopt;
    if (!totalValue || *totalValue < 1 || *totalValue > 64) {
        return fail("bad channel count in the metadata: '" + (total ? *total : std::string()) + "'");
    }
    layout.totalProbes = static_cast<int>(*totalValue);
    const auto* unit = find("unitsize");
    const auto unitValue = unit ? parseInt(*unit) : std::nullopt;
    if (!unitValue || *unitValue < 1 || *unitValue > 8) {
        return fail("bad unit size in the metadata: '" + (unit ? *unit : std::string()) + "'");
    }
    layout.unitSize = static_cast<int>(*unitValue);
    if (layout.totalProbes > 8 * layout.unitSize) {
        return fail(std::to_string(layout.totalProbes) + " channels do not fit a unit size of " +
                    std::to_string(layout.unitSize));
    }
    if (const auto* rate = find("samplerate")) {
        const auto value = parseSampleRate(*rate);
        if (!value) return fail("bad sample rate in the metadata: '" + *rate + "'");
        layout.rate = *value;
    }
    for (const auto& [key, value] : keys) {
        if (!key.starts_with("probe")) continue;
        const auto index = parseInt(key.substr(5));
        if (!index) continue;
        if (*index < 1 || *index > layout.totalProbes) {
            return fail(key + " is beyond the " + std::to_string(layout.totalProbes) + " channels");
        }
        layout.probes[static_cast<int>(*index - 1)] = value;
    }
    if (layout.probes.empty()) return fail("the session lists no logic channels");
    if (layout.probes.size() > static_cast<std::size_t>(VANTIX_CHANNELS)) {
        return fail(std::to_string(layout.probes.size()) + " channels are more than " +
                    std::to_string(VANTIX_CHANNELS));
    }
    return layout;
}

// The file's samples with only the listed channels, closed up in their order.
std::vector<uint8_t> closeUp(const std::vector<uint8_t>& raw, const Layout& layout, int64_t samples,
                             int unit) {
    std::vector<int> bits;
    for (const auto& [bit, name] : layout.probes) bits.push_back(bit);
    std::vector<uint8_t> out;
    resizeOnHugePages(out, static_cast<std::size_t>(samples) * unit);
    const uint8_t* in = raw.data();
    uint8_t* to = out.data();
    for (int64_t i = 0; i < samples; ++i, in += layout.unitSize, to += unit) {
        uint64_t word = 0;
        for (int b = 0; b < layout.unitSize; ++b) word |= uint64_t{in[b]} << (8 * b);
        uint32_t packed = 0;
        for (std::size_t c = 0; c < bits.size(); ++c)
            packed |= static_cast<uint32_t>((word >> bits[c]) & 1) << c;
        for (int b = 0; b < unit; ++b) to[b] = static_cast<uint8_t>(packed >> (8 * b));
    }
    return out;
}

}  // namespace

std::optional<uint64_t> parseSampleRate(const std::string& input) {
    const std::string text = trim(input);
    std::size_t at = 0;
    uint64_t whole = 0;
    int digits = 0;
    for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at, ++digits) {
        if (whole > (UINT64_MAX - 9) / 10) return std::nullopt;
        whole = whole * 10 + static_cast<uint64_t>(text[at] - '0');
    }
    std::string fraction;
    if (at < text.size() && text[at] == '.') {
        for (++at; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at)
            fraction += text[at];
    }
    if (digits == 0 && fraction.empty()) return std::nullopt;
    while (at < text.size() && text[at] == ' ') ++at;
    int exponent = 0;
    if (at < text.size()) {
        switch (text[at]) {
            case 'k':
            case 'K':
                exponent = 3;
                ++at;
                break;
            case 'm':
            case 'M':
                exponent = 6;
                ++at;
                break;
            case 'g':
            case 'G':
                exponent = 9;
                ++at;
                break;
            default:
                break;
        }
    }
    const std::string unit = text.substr(at);
    if (!unit.empty() && unit != "Hz" && unit != "hz" && unit != "HZ") return std::nullopt;
    // Exact decimal scaling: a fraction finer than one hertz is refused rather than rounded.
    uint64_t value = whole;
    for (int e = 0; e < exponent; ++e) {
        if (value > UINT64_MAX / 10) return std::nullopt;
        value *= 10;
    }
    if (static_cast<int>(fraction.size()) > exponent) {
        if (fraction.find_first_not_of('0', static_cast<std::size_t>(exponent)) != std::string::npos) {
            return std::nullopt;
        }
        fraction.resize(static_cast<std::size_t>(exponent));
    }
    uint64_t part = 0;
    for (int e = 0; e < exponent; ++e) {
        part = part * 10 +
               (e < static_cast<int>(fraction.size()) ? static_cast<uint64_t>(fraction[e] - '0') : 0);
    }
    if (value > UINT64_MAX - part) return std::nullopt;
    return value + part;
}

std::optional<LogicCapture> readSigrokSession(const std::string& path, std::string& error) {
    error.clear();
    int code = 0;
    Archive archive(zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code));
    if (!archive) {
        error = archiveError(code, path);
        return std::nullopt;
    }
    const auto version = readText(archive.get(), "version", error);
    if (!version) return std::nullopt;
    if (trim(*version) != "2") {
        error = "sigrok session version '" + trim(*version) + "' is not supported (only version 2)";
        return std::nullopt;
    }
    const auto metadata = readText(archive.get(), "metadata", error);
    if (!metadata) return std::nullopt;
    const auto layout = parseMetadata(*metadata, error);
    if (!layout) return std::nullopt;

    // Chunks follow one another from <capturefile>-1 on; a single chunk may also carry the bare name.
    std::vector<Chunk> chunks;
    zip_uint64_t total = 0;
    for (int n = 1;; ++n) {
        const std::string name = layout->captureFile + "-" + std::to_string(n);
        const auto stat = memberStat(archive.get(), name);
        if (!stat) break;
        chunks.push_back({name, *stat, total});
        total += stat->size;
    }
    if (chunks.empty()) {
        if (const auto stat = memberStat(archive.get(), layout->captureFile)) {
            chunks.push_back({layout->captureFile, *stat, 0});
            total = stat->size;
        }
    }
    if (chunks.empty()) {
        error = "the session has no " + layout->captureFile + "-1 data";
        return std::nullopt;
    }
    // sigrok reads chunks until the first missing number; a later one means the file lost a chunk.
    const std::string prefix = layout->captureFile + "-";
    const zip_int64_t entries = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t e = 0; e < entries; ++e) {
        const char* name = zip_get_name(archive.get(), static_cast<zip_uint64_t>(e), 0);
        const std::string entry = name ? name : "";
        if (!entry.starts_with(prefix)) continue;
        if (parseInt(entry.substr(prefix.size())).value_or(0) > static_cast<int64_t>(chunks.size())) {
            error = "the session is inconsistent: " + prefix + std::to_string(chunks.size() + 1) +
                    " is missing but " + entry + " is there";
            return std::nullopt;
        }
    }

    if (total % static_cast<zip_uint64_t>(layout->unitSize) != 0) {
        error = "the session is inconsistent: " + std::to_string(total) + " bytes of samples are not whole " +
                std::to_string(layout->unitSize) + "-byte samples";
        return std::nullopt;
    }

    LogicCapture capture;
    try {
        resizeOnHugePages(capture.data, total);
    } catch (const std::bad_alloc&) {
        error = "the session's " + std::to_string(total) + " bytes of samples do not fit in memory";
        return std::nullopt;
    }
    error = readChunks(archive.get(), path, chunks, capture.data.data());
    if (!error.empty()) return std::nullopt;

    const auto samples = static_cast<int64_t>(total / static_cast<zip_uint64_t>(layout->unitSize));
    const int channels = static_cast<int>(layout->probes.size());
    // The usual file lists every channel it holds and needs no repacking.
    bool dense = layout->totalProbes == channels && layout->unitSize == unitSizeFor(channels);
    for (int c = 0; c < channels && dense; ++c) dense = layout->probes.contains(c);
    capture.channels = channels;
    capture.sampleCount = samples;
    capture.sampleRateHz = layout->rate;
    if (dense) {
        capture.unitSize = layout->unitSize;
    } else {
        capture.unitSize = unitSizeFor(channels);
        capture.data = closeUp(capture.data, *layout, samples, capture.unitSize);
    }
    int c = 0;
    for (const auto& [bit, name] : layout->probes) {
        capture.names.push_back(name.empty() ? "CH" + std::to_string(c + 1) : name);
        ++c;
    }
    return capture;
}

}  // namespace vantix::exporter
