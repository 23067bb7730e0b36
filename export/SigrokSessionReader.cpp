// SPDX-License-Identifier: MIT
// sigrok session v2: a zip of "version" ("2"), "metadata" (an ini text naming the channels, the
// rate and the unit size) and the logic chunks <capturefile>-1, -2, ... holding packed samples.
// Version 1 (older sigrok releases) has the same metadata keys and one member, <capturefile>.
#include "export/SigrokSessionReader.h"

#include <glib.h>
#include <libdeflate.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <fstream>
#include <map>
#include <memory>
#include <new>
#include <span>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "capture/HugePages.h"
#include "units/Units.h"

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
// The largest capture any writer makes: 2^32 samples of 64 channels.
constexpr uint64_t kLargestCapture = (uint64_t{1} << 32) * 8;
// Deflate codes at most 258 bytes in 2 bits, so no honest deflated member inflates to more than
// this many times its compressed size: a larger claim is a forged size, refused before allocating.
constexpr zip_uint64_t kDeflateMaxRatio = 1032;
// A chunk up to this size is inflated in one call into memory sized by its (checked) claim. A
// larger one (no writer's: they write 4 KiB to 4 MiB) is read in pieces of this size, so memory
// follows the samples actually inflated rather than what the file says.
constexpr zip_uint64_t kPieceBytes = zip_uint64_t{64} << 20;
// Memory for whole chunks is added this much at a time, just before they are inflated.
constexpr zip_uint64_t kBatchBytes = zip_uint64_t{64} << 20;
// Below this a second thread costs more than it saves.
constexpr zip_uint64_t kParallelBytes = zip_uint64_t{8} << 20;

struct Failure {
    SessionFault fault = SessionFault::None;
    std::string reason;
    explicit operator bool() const { return fault != SessionFault::None; }
};

Failure invalid(std::string reason) {
    return {SessionFault::Invalid, std::move(reason)};
}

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

std::string zipReason(int code) {
    zip_error_t info;
    zip_error_init_with_code(&info, code);
    std::string reason = zip_error_strerror(&info);
    zip_error_fini(&info);
    return reason;
}

// A libzip error as a refusal: the file system failing is a file that cannot be read, anything
// else is the file's own fault.
Failure zipFailure(const std::string& what, zip_error_t* error) {
    const int code = zip_error_code_zip(error);
    const bool system = code == ZIP_ER_READ || code == ZIP_ER_SEEK || code == ZIP_ER_OPEN;
    if (code == ZIP_ER_MEMORY)
        return {SessionFault::TooLarge, "cannot read " + what + ": " + zip_error_strerror(error)};
    return {system ? SessionFault::Unreadable : SessionFault::Invalid,
            (system ? "cannot read " : "damaged data in ") + what + ": " + zip_error_strerror(error)};
}

// A member's sizes, method and checksum; nullopt when the archive has none of that name.
std::optional<zip_stat_t> memberStat(zip_t* archive, const std::string& name) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat(archive, name.c_str(), 0, &stat) != 0 || (stat.valid & ZIP_STAT_SIZE) == 0)
        return std::nullopt;
    return stat;
}

Failure openMember(zip_t* archive, const std::string& name, zip_flags_t flags, Member& file) {
    file.reset(zip_fopen(archive, name.c_str(), flags));
    if (file) return {};
    Failure failure = zipFailure(name, zip_get_error(archive));
    if (failure.fault == SessionFault::Invalid)
        failure.reason = "cannot read " + name + ": " + zip_strerror(archive);
    return failure;
}

// Exactly size bytes of an open member into out.
Failure readExactly(zip_file_t* file, const std::string& name, uint8_t* out, zip_uint64_t size) {
    zip_uint64_t done = 0;
    while (done < size) {
        const zip_int64_t n = zip_fread(file, out + done, size - done);
        if (n < 0) return zipFailure(name, zip_file_get_error(file));
        if (n == 0) return invalid(name + " is shorter than the archive says");
        done += static_cast<zip_uint64_t>(n);
    }
    return {};
}

// The member must end where the archive says. Its checksum is only verified once its end has been
// read, and nothing past the listed size is taken: a member that inflates to more is damaged.
Failure checkEnd(zip_file_t* file, const std::string& name) {
    char extra;
    const zip_int64_t n = zip_fread(file, &extra, 1);
    if (n < 0) return zipFailure(name, zip_file_get_error(file));
    if (n > 0) return invalid(name + " is longer than the archive says");
    return {};
}

// Read a whole member into out.
Failure readMember(zip_t* archive, const std::string& name, uint8_t* out, zip_uint64_t size) {
    Member file;
    if (Failure failure = openMember(archive, name, 0, file)) return failure;
    if (Failure failure = readExactly(file.get(), name, out, size)) return failure;
    return checkEnd(file.get(), name);
}

struct Chunk {
    std::string name;
    zip_stat_t stat;
    zip_uint64_t offset = 0;  // where its samples go
    bool whole = false;       // inflated in one call (stored or deflated, of a size checked and small)
};

// What a chunk says about itself, checked against what it holds and where it lies. Stored samples
// are exactly their compressed bytes; deflated ones at most kDeflateMaxRatio times them. Other
// methods have no such bound: those chunks are read in pieces. whole is set for the fast path.
Failure checkChunk(Chunk& chunk, uint64_t fileBytes) {
    const zip_stat_t& stat = chunk.stat;
    constexpr zip_uint64_t kNeeds =
        ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
    if ((stat.valid & kNeeds) != kNeeds || stat.encryption_method != ZIP_EM_NONE) return {};
    const std::string claims =
        chunk.name + ": claims " + std::to_string(stat.size) + " bytes of samples from ";
    if (stat.comp_size > fileBytes) {
        return invalid(claims + std::to_string(stat.comp_size) + " compressed bytes in a file of " +
                       std::to_string(fileBytes));
    }
    if (stat.comp_method == ZIP_CM_STORE) {
        if (stat.size != stat.comp_size)
            return invalid(claims + std::to_string(stat.comp_size) + " stored bytes");
    } else if (stat.comp_method == ZIP_CM_DEFLATE) {
        if (stat.size / kDeflateMaxRatio > stat.comp_size) {
            return invalid(claims + std::to_string(stat.comp_size) +
                           " compressed bytes, more than deflate can give");
        }
    } else {
        return {};
    }
    chunk.whole = stat.size <= kPieceBytes;
    return {};
}

struct FreeDecompressor {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};
using Decompressor = std::unique_ptr<libdeflate_decompressor, FreeDecompressor>;

// One whole chunk's samples into out, which has room for them. A deflated chunk is read as it is
// stored and inflated in one call straight into out, its checksum taken after: several times
// faster than inflating it through libzip's stream and buffers.
Failure readChunk(zip_t* archive, const Chunk& chunk, uint8_t* out, std::vector<uint8_t>& packed,
                  Decompressor& inflater) {
    const zip_stat_t& stat = chunk.stat;
    if (stat.comp_method != ZIP_CM_DEFLATE || (stat.valid & ZIP_STAT_CRC) == 0) {
        return readMember(archive, chunk.name, out, stat.size);
    }
    const Failure noMemory{SessionFault::TooLarge,
                           "cannot read " + chunk.name + ": " + zipReason(ZIP_ER_MEMORY)};
    if (!inflater) inflater.reset(libdeflate_alloc_decompressor());
    if (!inflater) return noMemory;
    try {
        packed.resize(stat.comp_size);
    } catch (const std::bad_alloc&) {
        return noMemory;
    }
    Member file;
    if (Failure failure = openMember(archive, chunk.name, ZIP_FL_COMPRESSED, file)) return failure;
    if (Failure failure = readExactly(file.get(), chunk.name, packed.data(), stat.comp_size)) return failure;
    // Without a length out, anything but exactly the listed size of samples is an error.
    if (libdeflate_deflate_decompress(inflater.get(), packed.data(), packed.size(), out, stat.size,
                                      nullptr) != LIBDEFLATE_SUCCESS) {
        return invalid("damaged data in " + chunk.name + ": " + zipReason(ZIP_ER_COMPRESSED_DATA));
    }
    if (libdeflate_crc32(0, out, stat.size) != stat.crc) {
        return invalid("damaged data in " + chunk.name + ": " + zipReason(ZIP_ER_CRC));
    }
    return {};
}

// A chunk of another method or a large size, appended to data a piece at a time as libzip
// inflates it: a chunk whose size is a lie costs no more than one piece beyond its real samples.
Failure streamChunk(zip_t* archive, const Chunk& chunk, std::vector<uint8_t>& data) {
    Member file;
    if (Failure failure = openMember(archive, chunk.name, 0, file)) return failure;
    for (zip_uint64_t left = chunk.stat.size; left > 0;) {
        const zip_uint64_t piece = std::min(left, kPieceBytes);
        const std::size_t at = data.size();
        data.resize(at + piece);  // within the capacity reserved for the session: nothing moves
        if (Failure failure = readExactly(file.get(), chunk.name, data.data() + at, piece)) return failure;
        left -= piece;
    }
    return checkEnd(file.get(), chunk.name);
}

// Inflate whole chunks into out (their offsets), on two threads when there is enough to share:
// inflating is most of the time of opening a large file. Each thread reads through its own handle,
// as one archive handle is not to be shared between threads; second is opened on first need.
Failure readBatch(zip_t* archive, Archive& second, const std::string& path, std::span<const Chunk> chunks,
                  zip_uint64_t bytes, uint8_t* out) {
    std::vector<Failure> failures(chunks.size());
    std::atomic<std::size_t> next{0};
    auto work = [&](zip_t* handle) {
        std::vector<uint8_t> packed;
        Decompressor inflater;
        // Chunks are taken in order, so every chunk before a damaged one is read to the end.
        for (std::size_t i = next++; i < chunks.size(); i = next++) {
            failures[i] = readChunk(handle, chunks[i], out + chunks[i].offset, packed, inflater);
            if (failures[i]) next = chunks.size();
        }
    };
    std::thread helper;
    if (chunks.size() > 1 && bytes >= kParallelBytes && std::thread::hardware_concurrency() > 1) {
        int code = 0;
        if (!second) second.reset(zip_open(path.c_str(), ZIP_RDONLY, &code));
        try {
            if (second) helper = std::thread(work, second.get());
        } catch (const std::system_error&) {
            // No thread to be had: this one reads them all.
        }
    }
    work(archive);
    if (helper.joinable()) helper.join();
    for (Failure& failure : failures) {
        if (failure) return std::move(failure);
    }
    return {};
}

// Every chunk's samples appended to data, whose capacity holds them all. Memory is taken a batch
// or a piece at a time, just before the samples to fill it are inflated.
Failure readChunks(zip_t* archive, const std::string& path, const std::vector<Chunk>& chunks,
                   std::vector<uint8_t>& data) {
    Archive second;
    for (std::size_t first = 0; first < chunks.size();) {
        if (!chunks[first].whole) {
            if (Failure failure = streamChunk(archive, chunks[first], data)) return failure;
            ++first;
            continue;
        }
        std::size_t end = first;
        zip_uint64_t bytes = 0;
        while (end < chunks.size() && chunks[end].whole &&
               (end == first || bytes + chunks[end].stat.size <= kBatchBytes)) {
            bytes += chunks[end++].stat.size;
        }
        data.resize(data.size() + bytes);  // within the reserved capacity: nothing moves
        const std::span<const Chunk> batch(chunks.data() + first, end - first);
        if (Failure failure = readBatch(archive, second, path, batch, bytes, data.data())) return failure;
        first = end;
    }
    return {};
}

std::optional<std::string> readText(zip_t* archive, const std::string& name, Failure& failure) {
    const auto stat = memberStat(archive, name);
    if (!stat) {
        failure = invalid("not a sigrok session: it has no " + name + " entry");
        return std::nullopt;
    }
    if (stat->size > kMaxTextBytes) {
        failure = invalid("not a sigrok session: its " + name + " entry is " + std::to_string(stat->size) +
                          " bytes");
        return std::nullopt;
    }
    std::string text(stat->size, '\0');
    failure = readMember(archive, name, reinterpret_cast<uint8_t*>(text.data()), stat->size);
    if (failure) return std::nullopt;
    return text;
}

struct KeyFileFree {
    void operator()(GKeyFile* file) const { g_key_file_free(file); }
};

// The keys of one group of the metadata, values raw (no escapes undone) and trimmed. The metadata
// is a GLib key file, read here as libsigrok reads it; nullopt with the reason when it is none.
std::optional<std::map<std::string, std::string>> keyFileGroup(const std::string& text, const char* group,
                                                               std::string& error) {
    const std::unique_ptr<GKeyFile, KeyFileFree> file(g_key_file_new());
    GError* failure = nullptr;
    if (!g_key_file_load_from_data(file.get(), text.data(), text.size(), G_KEY_FILE_NONE, &failure)) {
        error = "not a sigrok session: its metadata is not a key file: " + std::string(failure->message);
        g_error_free(failure);
        return std::nullopt;
    }
    std::map<std::string, std::string> keys;
    gchar** names = g_key_file_get_keys(file.get(), group, nullptr, nullptr);  // null: no such group
    for (gchar** name = names; name != nullptr && *name != nullptr; ++name) {
        gchar* value = g_key_file_get_value(file.get(), group, *name, nullptr);
        if (value != nullptr) keys[*name] = trim(value);
        g_free(value);
    }
    g_strfreev(names);
    return keys;
}

Failure archiveError(int code, const std::string& path) {
    switch (code) {
        case ZIP_ER_NOZIP: {
            // A zip cut short still starts with a member header but has lost its directory at the end.
            char head[4] = {};
            std::ifstream(path, std::ios::binary).read(head, sizeof head);
            if (std::string_view(head, 4) == std::string_view("PK\x03\x04", 4)) {
                return invalid("damaged or truncated file: " + path + " has lost the end of its zip archive");
            }
            return invalid("not a sigrok session: " + path + " is not a zip archive");
        }
        case ZIP_ER_INCONS:
            return invalid("damaged or truncated file: " + path);
        default: {
            const SessionFault fault =
                code == ZIP_ER_MEMORY ? SessionFault::TooLarge
                : code == ZIP_ER_OPEN || code == ZIP_ER_NOENT || code == ZIP_ER_READ || code == ZIP_ER_SEEK
                    ? SessionFault::Unreadable
                    : SessionFault::Invalid;
            return {fault, "cannot open " + path + ": " + zipReason(code)};
        }
    }
}

struct Layout {
    std::string captureFile;
    int totalProbes = 0;
    int unitSize = 0;
    uint64_t rate = 0;
    std::map<int, std::string> probes;  // 0-based bit -> name
    std::vector<std::string> leftOut;   // what the capture cannot hold, for the note
    std::vector<std::string> analog;    // the analog channels' names
};

// A probe's name: the file's, or for one it leaves unnamed CHn, n being sigrok's probe number.
std::string probeName(int bit, const std::string& name) {
    return name.empty() ? capture::defaultChannelName(bit) : name;
}

std::optional<Layout> parseMetadata(const std::string& text, std::string& error) {
    const auto group = keyFileGroup(text, "device 1", error);
    if (!group) return std::nullopt;
    const auto& keys = *group;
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
        // A device may declare more probes than its unit holds (16 declared, 1 byte used): only
        // the ones it recorded must fit.
        if (*index > 8 * layout.unitSize) {
            return fail(key + " does not fit a unit size of " + std::to_string(layout.unitSize));
        }
        layout.probes[static_cast<int>(*index - 1)] = value;
    }
    if (layout.probes.empty()) return fail("the session lists no logic channels");
    std::map<int64_t, std::string> byNumber;  // analog10 after analog9
    for (const auto& [key, value] : keys) {
        if (!key.starts_with("analog")) continue;
        if (const auto number = parseInt(key.substr(6))) byNumber[*number] = value;
    }
    std::string analog;
    const auto analogCount = static_cast<int>(byNumber.size());
    for (const auto& [number, value] : byNumber) {
        analog += (analog.empty() ? "" : ", ") + value;
        layout.analog.push_back(value);
    }
    if (analogCount > 0) {
        layout.leftOut.push_back(std::to_string(analogCount) + " analog channel" +
                                 (analogCount > 1 ? "s" : "") + " (" + analog + ")");
    }
    return layout;
}

// The file's samples with only the listed channels, closed up in their order. Where the new unit
// is no wider than the file's (nearly always), this is done in place: sample i is written at or
// before where it was read, so a sparse file's capture never needs the memory twice over.
void closeUp(std::vector<uint8_t>& data, const Layout& layout, int64_t samples, int unit) {
    std::vector<int> bits;
    for (const auto& [bit, name] : layout.probes) bits.push_back(bit);
    std::vector<uint8_t> wider;
    const bool inPlace = unit <= layout.unitSize;
    if (!inPlace) capture::resizeOnHugePages(wider, static_cast<std::size_t>(samples) * unit);
    const uint8_t* in = data.data();
    uint8_t* to = inPlace ? data.data() : wider.data();
    for (int64_t i = 0; i < samples; ++i, in += layout.unitSize, to += unit) {
        uint64_t word = 0;
        for (int b = 0; b < layout.unitSize; ++b) word |= uint64_t{in[b]} << (8 * b);
        uint64_t packed = 0;
        for (std::size_t c = 0; c < bits.size(); ++c) packed |= ((word >> bits[c]) & 1) << c;
        for (int b = 0; b < unit; ++b) to[b] = static_cast<uint8_t>(packed >> (8 * b));
    }
    if (inPlace) {
        data.resize(static_cast<std::size_t>(samples) * unit);
    } else {
        data = std::move(wider);
    }
}

}  // namespace

std::optional<uint64_t> parseSampleRate(const std::string& input) {
    return units::parseFrequencyHz(input);
}

uint64_t sessionSampleLimit() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageBytes = ::sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || pageBytes <= 0) return kLargestCapture;
    const auto physical = static_cast<uint64_t>(pages);
    const auto page = static_cast<uint64_t>(pageBytes);
    return physical > kLargestCapture / page ? kLargestCapture : physical * page;
}

namespace {

// The chunks of the file in order, each checked, their offsets set and their sum within limit.
// Chunks follow one another from <capturefile>-1 on; a single chunk may also carry the bare name.
Failure listChunks(zip_t* archive, const Layout& layout, uint64_t fileBytes, uint64_t limit,
                   std::vector<Chunk>& chunks) {
    zip_uint64_t total = 0;
    auto add = [&](const std::string& name, const zip_stat_t& stat) -> Failure {
        Chunk chunk{name, stat, total, false};
        if (Failure failure = checkChunk(chunk, fileBytes)) return failure;
        if (stat.size > limit - total) {
            const std::string passed =
                name + ": the samples up to here pass " + std::to_string(limit) + " bytes";
            return {SessionFault::TooLarge,
                    limit == kLargestCapture
                        ? passed + ", more than the largest capture (2^32 samples of 64 channels)"
                        : passed + " and do not fit in memory"};
        }
        total += stat.size;
        chunks.push_back(std::move(chunk));
        return {};
    };
    for (int n = 1;; ++n) {
        const std::string name = layout.captureFile + "-" + std::to_string(n);
        const auto stat = memberStat(archive, name);
        if (!stat) break;
        if (Failure failure = add(name, *stat)) return failure;
    }
    if (chunks.empty()) {
        if (const auto stat = memberStat(archive, layout.captureFile)) {
            if (Failure failure = add(layout.captureFile, *stat)) return failure;
        }
    }
    if (chunks.empty()) return invalid("the session has no " + layout.captureFile + "-1 data");
    // sigrok reads chunks until the first missing number; a later one means the file lost a chunk.
    const std::string prefix = layout.captureFile + "-";
    const zip_int64_t entries = zip_get_num_entries(archive, 0);
    for (zip_int64_t e = 0; e < entries; ++e) {
        const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(e), 0);
        const std::string entry = name ? name : "";
        if (!entry.starts_with(prefix)) continue;
        if (parseInt(entry.substr(prefix.size())).value_or(0) > static_cast<int64_t>(chunks.size())) {
            return invalid("the session is inconsistent: " + prefix + std::to_string(chunks.size() + 1) +
                           " is missing but " + entry + " is there");
        }
    }
    if (total % static_cast<zip_uint64_t>(layout.unitSize) != 0) {
        return invalid("the session is inconsistent: " + std::to_string(total) +
                       " bytes of samples are not whole " + std::to_string(layout.unitSize) +
                       "-byte samples");
    }
    return {};
}

std::optional<LogicCapture> readSession(const std::string& path, const SessionReadOptions& options,
                                        Failure& failure, std::string* note) {
    int code = 0;
    Archive archive(zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code));
    if (!archive) {
        failure = archiveError(code, path);
        return std::nullopt;
    }
    const auto version = readText(archive.get(), "version", failure);
    if (!version) return std::nullopt;
    if (trim(*version) != "2" && trim(*version) != "1") {
        failure = invalid("sigrok session version '" + trim(*version) +
                          "' is not supported (only versions 1 and 2)");
        return std::nullopt;
    }
    const auto metadata = readText(archive.get(), "metadata", failure);
    if (!metadata) return std::nullopt;
    std::string error;
    const auto layout = parseMetadata(*metadata, error);
    if (!layout) {
        failure = invalid(std::move(error));
        return std::nullopt;
    }

    // No chunk's compressed bytes can be more than the whole file (no bound when the file cannot
    // be looked at again: libzip has it open and reads what is there).
    struct stat file {};
    const uint64_t fileBytes =
        ::stat(path.c_str(), &file) == 0 ? static_cast<uint64_t>(file.st_size) : UINT64_MAX;
    const uint64_t machine = sessionSampleLimit();
    const uint64_t limit = options.maxSampleBytes == 0 ? machine : std::min(options.maxSampleBytes, machine);
    std::vector<Chunk> chunks;
    failure = listChunks(archive.get(), *layout, fileBytes, limit, chunks);
    if (failure) return std::nullopt;
    const zip_uint64_t total = chunks.back().offset + chunks.back().stat.size;

    // Address space for the whole checked size, but no memory: that is taken as samples arrive.
    LogicCapture capture;
    capture::reserveOnHugePages(capture.data, total);
    failure = readChunks(archive.get(), path, chunks, capture.data);
    if (failure) return std::nullopt;

    const auto samples = static_cast<int64_t>(total / static_cast<zip_uint64_t>(layout->unitSize));
    const int channels = static_cast<int>(layout->probes.size());
    // The usual file lists every channel it holds and needs no repacking.
    bool dense = layout->totalProbes == channels && layout->unitSize == capture::unitSizeFor(channels);
    for (int c = 0; c < channels && dense; ++c) dense = layout->probes.contains(c);
    capture.channels = channels;
    capture.sampleCount = samples;
    capture.sampleRateHz = layout->rate;
    if (dense) {
        capture.unitSize = layout->unitSize;
    } else {
        capture.unitSize = capture::unitSizeFor(channels);
        closeUp(capture.data, *layout, samples, capture.unitSize);
    }
    for (const auto& [bit, name] : layout->probes) {
        capture.names.push_back(probeName(bit, name));
        capture.probes.push_back(bit + 1);
    }
    if (note) {
        note->clear();
        for (const auto& part : layout->leftOut) *note += (note->empty() ? "left out: " : "; ") + part;
    }
    return capture;
}

// The file's samples as the capture holds them: only the kept probes, closed up (bits as closeUp).
void packInto(const uint8_t* in, int64_t samples, int inUnit, const std::vector<int>& bits, int unit,
              uint8_t* to) {
    for (int64_t i = 0; i < samples; ++i, in += inUnit, to += unit) {
        uint64_t word = 0;
        for (int b = 0; b < inUnit; ++b) word |= uint64_t{in[b]} << (8 * b);
        uint64_t packed = 0;
        for (std::size_t c = 0; c < bits.size(); ++c) packed |= ((word >> bits[c]) & 1) << c;
        for (int b = 0; b < unit; ++b) to[b] = static_cast<uint8_t>(packed >> (8 * b));
    }
}

Failure streamSession(const std::string& path, const std::function<bool(const SessionHeader&)>& onHeader,
                      const std::function<bool(const uint8_t*, int64_t)>& onSamples) {
    int code = 0;
    Archive archive(zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code));
    if (!archive) return archiveError(code, path);
    Failure failure;
    const auto version = readText(archive.get(), "version", failure);
    if (!version) return failure;
    if (trim(*version) != "2" && trim(*version) != "1") {
        return invalid("sigrok session version '" + trim(*version) +
                       "' is not supported (only versions 1 and 2)");
    }
    const auto metadata = readText(archive.get(), "metadata", failure);
    if (!metadata) return failure;
    std::string error;
    const auto layout = parseMetadata(*metadata, error);
    if (!layout) return invalid(std::move(error));
    struct stat file {};
    const uint64_t fileBytes =
        ::stat(path.c_str(), &file) == 0 ? static_cast<uint64_t>(file.st_size) : UINT64_MAX;
    std::vector<Chunk> chunks;
    // Nothing is held whole, so no limit but the file's own consistency.
    if (Failure listed = listChunks(archive.get(), *layout, fileBytes, UINT64_MAX, chunks)) return listed;
    const zip_uint64_t total = chunks.back().offset + chunks.back().stat.size;

    SessionHeader header;
    LogicCapture& capture = header.capture;
    capture.channels = static_cast<int>(layout->probes.size());
    capture.unitSize = capture::unitSizeFor(capture.channels);
    capture.sampleCount = static_cast<int64_t>(total / static_cast<zip_uint64_t>(layout->unitSize));
    capture.sampleRateHz = layout->rate;
    std::vector<int> bits;
    for (const auto& [bit, name] : layout->probes) {
        capture.names.push_back(probeName(bit, name));
        capture.probes.push_back(bit + 1);
        bits.push_back(bit);
    }
    header.analog = layout->analog;
    for (const auto& part : layout->leftOut)
        header.note += (header.note.empty() ? "left out: " : "; ") + part;
    if (!onHeader(header)) return {};

    const int inUnit = layout->unitSize;
    // Probes 1..n in samples of the capture's own size (most files) go on as they were inflated.
    bool asStored = inUnit == capture.unitSize;
    for (std::size_t c = 0; c < bits.size(); ++c) asStored = asStored && bits[c] == static_cast<int>(c);
    // Bits above them may hold probes the file declares but did not record: cleared, as closeUp does.
    const int kept = capture.channels;
    const bool masked = asStored && kept < 8 * inUnit;
    std::vector<uint8_t> raw;     // a carried partial sample, then a chunk or piece
    std::vector<uint8_t> packed;  // its whole samples, as the capture holds them
    std::vector<uint8_t> compressed;
    Decompressor inflater;
    std::size_t carry = 0;
    bool stopped = false;
    // The bytes in raw: every whole sample handed on, a partial one kept for the next.
    auto deliver = [&](std::size_t bytes) {
        const int64_t samples = static_cast<int64_t>(bytes / static_cast<std::size_t>(inUnit));
        if (masked) {
            const auto top = static_cast<uint8_t>((1u << (kept % 8)) - 1);
            for (uint8_t* p = raw.data(); p < raw.data() + samples * inUnit; p += inUnit) {
                if (kept % 8 != 0) p[kept / 8] &= top;
                for (int b = (kept + 7) / 8; b < inUnit; ++b) p[b] = 0;
            }
        }
        if (!asStored) {
            packed.resize(static_cast<std::size_t>(samples) * static_cast<std::size_t>(capture.unitSize));
            packInto(raw.data(), samples, inUnit, bits, capture.unitSize, packed.data());
        }
        stopped = samples > 0 && !onSamples(asStored ? raw.data() : packed.data(), samples);
        carry = bytes - static_cast<std::size_t>(samples) * static_cast<std::size_t>(inUnit);
        std::copy(raw.begin() + static_cast<std::ptrdiff_t>(bytes - carry),
                  raw.begin() + static_cast<std::ptrdiff_t>(bytes), raw.begin());
    };
    for (const Chunk& chunk : chunks) {
        if (chunk.whole) {
            raw.resize(carry + chunk.stat.size);
            if (Failure read = readChunk(archive.get(), chunk, raw.data() + carry, compressed, inflater))
                return read;
            deliver(carry + chunk.stat.size);
        } else {
            Member member;
            if (Failure opened = openMember(archive.get(), chunk.name, 0, member)) return opened;
            for (zip_uint64_t left = chunk.stat.size; left > 0 && !stopped;) {
                const zip_uint64_t piece = std::min(left, kPieceBytes);
                raw.resize(carry + piece);
                if (Failure read = readExactly(member.get(), chunk.name, raw.data() + carry, piece))
                    return read;
                deliver(carry + piece);
                left -= piece;
            }
            if (!stopped) {
                if (Failure end = checkEnd(member.get(), chunk.name)) return end;
            }
        }
        if (stopped) return {};
    }
    return {};
}

}  // namespace

bool streamSigrokSession(const std::string& path, const std::function<bool(const SessionHeader&)>& onHeader,
                         const std::function<bool(const uint8_t*, int64_t)>& onSamples, std::string& error,
                         SessionFault* fault) {
    Failure failure;
    try {
        failure = streamSession(path, onHeader, onSamples);
    } catch (const std::bad_alloc&) {
        failure = {SessionFault::TooLarge, "the session's samples do not fit in memory"};
    }
    error = failure.reason;
    if (fault) *fault = failure.fault;
    return !failure;
}

std::optional<LogicCapture> readSigrokSession(const std::string& path, std::string& error,
                                              const SessionReadOptions& options, SessionFault* fault,
                                              std::string* note) {
    Failure failure;
    std::optional<LogicCapture> capture;
    try {
        capture = readSession(path, options, failure, note);
    } catch (const std::bad_alloc&) {
        failure = {SessionFault::TooLarge, "the session's samples do not fit in memory"};
    }
    error = failure.reason;
    if (fault) *fault = failure.fault;
    return capture;
}

}  // namespace vantix::exporter
