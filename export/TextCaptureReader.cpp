// SPDX-License-Identifier: MIT
// Both grammars read their text as pieces a block at a time, twice: the first reading checks it
// and finds what comes before the samples (a VCD's rate needs every time in it), the second hands
// the samples on. The whole-text readers are the same readings over one block.
#include "export/TextCaptureReader.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <numeric>
#include <vector>

namespace vantix::exporter {
namespace {

// No text capture this reads holds more samples than a session does (2^32).
constexpr uint64_t kMaxSamples = uint64_t{1} << 32;
// A $var is a kind, a width, a code, a name and maybe a bit range: more words than this are no $var.
constexpr std::size_t kMaxVarWords = 16;
// The samples handed on at a time: as many bytes as a sigrok session's chunk.
constexpr std::size_t kBlockBytes = 4 << 20;

std::optional<uint64_t> number(std::string_view text) {
    if (text.empty() || text.size() > 19) return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    return value;
}

// Femtoseconds in one unit of a timescale such as "1 ns", "10ps" or "1us".
std::optional<uint64_t> timescaleFs(const std::string& text) {
    std::size_t digits = 0;
    while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) ++digits;
    const auto count = number(std::string_view(text).substr(0, digits));
    std::string unit = text.substr(digits);
    unit.erase(0, unit.find_first_not_of(' '));
    const std::pair<const char*, uint64_t> units[] = {{"s", 1'000'000'000'000'000},
                                                      {"ms", 1'000'000'000'000},
                                                      {"us", 1'000'000'000},
                                                      {"ns", 1'000'000},
                                                      {"ps", 1'000},
                                                      {"fs", 1}};
    for (const auto& [name, fs] : units) {
        if (count && unit == name) return *count * fs;
    }
    return std::nullopt;
}

// Samples packed a block at a time and handed to onSamples.
class Emitter {
public:
    // samples: how many there will be, so that a short capture takes a short block.
    Emitter(int unitSize, int64_t samples, const std::function<bool(const uint8_t*, int64_t)>& onSamples)
        : unit_(static_cast<std::size_t>(unitSize)),
          capacity_(static_cast<std::size_t>(
              std::clamp<int64_t>(samples, 1, static_cast<int64_t>(kBlockBytes / unit_)))),
          onSamples_(onSamples) {
        block_.resize(capacity_ * unit_);
    }
    // count samples at these levels; false once onSamples has asked for no more.
    bool add(uint64_t word, uint64_t count) {
        uint8_t bytes[8];
        for (std::size_t b = 0; b < 8; ++b) bytes[b] = static_cast<uint8_t>(word >> (8 * b));
        while (count > 0 && !stopped_) {
            const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(count, capacity_ - filled_));
            uint8_t* at = block_.data() + filled_ * unit_;
            if (unit_ == 1) {
                std::memset(at, bytes[0], n);
            } else {
                for (std::size_t k = 0; k < n; ++k) std::memcpy(at + k * unit_, bytes, unit_);
            }
            filled_ += n;
            count -= n;
            if (filled_ == capacity_) flush();
        }
        return !stopped_;
    }
    void flush() {
        if (filled_ == 0 || stopped_) return;
        stopped_ = !onSamples_(block_.data(), static_cast<int64_t>(filled_));
        emitted_ += static_cast<int64_t>(filled_);
        filled_ = 0;
    }
    bool stopped() const { return stopped_; }
    int64_t emitted() const { return emitted_; }

private:
    std::size_t unit_;
    std::size_t capacity_;
    const std::function<bool(const uint8_t*, int64_t)>& onSamples_;
    std::vector<uint8_t> block_;
    std::size_t filled_ = 0;
    int64_t emitted_ = 0;
    bool stopped_ = false;
};

// sigrok-cli says its rate in a comment: "Acquisition with 2/13 channels at 200 kHz". The rate is
// what follows the last " at " of the comment's words joined by spaces; taken a word at a time,
// only the words after the last inner "at" are kept, and more than two of them are no rate.
class CommentRate {
public:
    void add(std::string_view word) {
        if (pendingAt_) {  // the "at" before is followed by a word: it is the one that counts
            found_ = true;
            tail_.clear();
            tailWords_ = 0;
        }
        pendingAt_ = words_++ > 0 && word == "at";
        if (++tailWords_ <= 2) tail_ += (tail_.empty() ? "" : " ") + std::string(word);
    }
    // nullopt when the comment holds no " at " (an earlier comment's rate stands); 0 when what
    // follows is no rate.
    std::optional<uint64_t> rate() const {
        if (!found_) return std::nullopt;
        return tailWords_ > 2 ? 0 : parseSampleRate(tail_).value_or(0);
    }

private:
    int words_ = 0;
    bool pendingAt_ = false;
    bool found_ = false;
    std::string tail_;
    int tailWords_ = 0;
};

struct VcdHeader {
    capture::LogicCapture capture;                // names and channels
    std::map<std::string, int, std::less<>> ids;  // identifier code -> channel
    uint64_t unitFs = 1'000'000;                  // 1 ns when no timescale is given
    uint64_t commentRate = 0;
};

bool failVcd(std::string& error, std::string reason) {
    error = "VCD: " + std::move(reason);
    return false;
}

// The declarations up to $enddefinitions.
bool readVcdHeader(TextPieces& words, VcdHeader& h, std::string& error) {
    auto fail = [&error](std::string reason) { return failVcd(error, std::move(reason)); };
    // A section that runs to the end of the text without its $end ends the declarations there.
    bool truncated = false;
    // Each word of a $keyword ... $end section to take.
    auto section = [&](auto&& take) {
        while (const auto w = words.word()) {
            if (*w == "$end") return;
            take(*w);
        }
        truncated = true;
    };
    std::optional<std::string_view> token;
    while ((token = words.word()) && *token != "$enddefinitions") {
        if (*token == "$timescale") {
            std::string body;
            int count = 0;  // a third word is no timescale: the rest need not be kept
            section([&](std::string_view w) {
                if (++count <= 3) body += (body.empty() ? "" : " ") + std::string(w);
            });
            const auto fs = timescaleFs(body);
            if (!fs || *fs == 0) return fail("a timescale that is not 1, 10 or 100 s, ms, us, ns, ps or fs");
            h.unitFs = *fs;
        } else if (*token == "$var") {
            std::vector<std::string> parts;
            bool endless = false;  // more words than any $var has: its $end is missing
            section([&](std::string_view w) {
                endless = endless || parts.size() == kMaxVarWords;
                if (!endless) parts.emplace_back(w);
            });
            if (endless) return fail("a $var of more than " + std::to_string(kMaxVarWords) + " words");
            if (parts.size() < 4) return fail("a $var without a width, code and name");
            if (parts[1] != "1")
                return fail(parts[3] + " is " + parts[1] + " bits wide: only one-bit wires are read");
            if (h.ids.contains(parts[2])) continue;  // another name for a wire already read
            if (h.capture.channels == capture::kMaxLogicChannels)
                return fail("more than " + std::to_string(capture::kMaxLogicChannels) + " wires");
            h.ids.emplace(parts[2], h.capture.channels++);
            std::string name = parts[3];
            for (std::size_t p = 4; p < parts.size(); ++p) name += parts[p];  // "data [3]"
            h.capture.names.push_back(name);
        } else if (*token == "$comment") {
            CommentRate comment;
            section([&](std::string_view w) { comment.add(w); });
            if (const auto rate = comment.rate()) h.commentRate = *rate;
        } else if (token->starts_with("$")) {
            section([](std::string_view) {});
        } else {
            return fail("'" + std::string(token->substr(0, 40)) + "' before $enddefinitions");
        }
    }
    if (!token && !truncated) return fail("no $enddefinitions: not a VCD");
    if (h.capture.channels == 0) return fail("no wires");
    return true;
}

// The samples of a VCD's second reading: each taken once the next time is read, at the levels
// set before it.
struct VcdSampler {
    Emitter& emit;
    uint64_t period;
    uint64_t samples;
    uint64_t next = 0;
    uint64_t word = 0;

    // The samples before time t.
    bool until(uint64_t t) { return upTo(std::min(samples, t / period + (t % period != 0 ? 1 : 0))); }
    // The samples before sample end.
    bool upTo(uint64_t end) {
        if (end <= next) return true;
        const uint64_t count = end - next;
        next = end;
        return emit.add(word, count);
    }
};

struct VcdTimes {
    uint64_t time = 0;
    uint64_t period = 0;  // gcd of the times, in units of the timescale
    bool changedAtLast = true;
};

// The value changes after the declarations, checked, their times gathered, and sampled when a
// sampler is given (false from it stops the reading, with no error).
bool readVcdChanges(TextPieces& words, const VcdHeader& h, VcdTimes& t, std::string& error,
                    VcdSampler* sampler) {
    auto fail = [&error](std::string reason) { return failVcd(error, std::move(reason)); };
    while (const auto w = words.word()) {
        const std::string_view token = *w;
        if (token.starts_with("#")) {
            const auto time = number(token.substr(1));
            if (!time || *time < t.time)
                return fail("a time that is not a number at or after the one before: " +
                            std::string(token.substr(0, 40)));
            if (sampler && !sampler->until(*time)) return true;
            t.time = *time;
            t.period = std::gcd(t.period, t.time);
            t.changedAtLast = false;
        } else if (token[0] == '0' || token[0] == '1' || token[0] == 'x' || token[0] == 'X' ||
                   token[0] == 'z' || token[0] == 'Z') {
            const auto it = h.ids.find(token.substr(1));
            if (it == h.ids.end())
                return fail("a change of an undeclared wire '" + std::string(token.substr(1, 40)) + "'");
            if (sampler) {
                const uint64_t bit = uint64_t{1} << it->second;
                sampler->word = token[0] == '1' ? sampler->word | bit : sampler->word & ~bit;
            }
            t.changedAtLast = true;
        } else if (token[0] == 'b' || token[0] == 'B' || token[0] == 'r' || token[0] == 'R') {
            words.word();  // a vector or real value: none of the wires read
        } else if (!token.starts_with("$")) {
            return fail("'" + std::string(token.substr(0, 40)) + "' is not a value change");
        }
    }
    return true;
}

// The first reading of a VCD: the capture without data, and its sampling period in timescale units.
bool scanVcd(TextPieces& words, capture::LogicCapture& out, uint64_t& period, std::string& error) {
    VcdHeader h;
    VcdTimes t;
    if (!readVcdHeader(words, h, error) || !readVcdChanges(words, h, t, error, nullptr)) return false;
    period = t.period;
    // The last time marks the end of the capture, unless values change at it.
    const uint64_t end = t.changedAtLast ? t.time + std::max<uint64_t>(period, 1) : t.time;
    const uint64_t unitFs = h.unitFs;
    const uint64_t commentRate = h.commentRate;
    if (commentRate > 0 && unitFs * std::max<uint64_t>(period, 1) >= 1'000'000'000'000'000 / commentRate) {
        const uint64_t fs = 1'000'000'000'000'000 / commentRate;
        if (fs % unitFs == 0 && (period == 0 || period % (fs / unitFs) == 0)) period = fs / unitFs;
    }
    if (period == 0) period = std::max<uint64_t>(end, 1);
    const uint64_t samples = std::max<uint64_t>(end / period, 1);
    if (samples > kMaxSamples) return failVcd(error, std::to_string(samples) + " samples are more than 2^32");
    out = std::move(h.capture);
    out.unitSize = capture::unitSizeFor(out.channels);
    out.sampleCount = static_cast<int64_t>(samples);
    const double rate = 1e15 / static_cast<double>(unitFs * period);
    out.sampleRateHz = rate >= 1 ? static_cast<uint64_t>(std::llround(rate)) : 0;
    return true;
}

// The second reading of a VCD: its samples, the period and count the first found.
bool sampleVcd(TextPieces& words, uint64_t period, uint64_t samples, Emitter& emit, std::string& error) {
    VcdHeader h;
    VcdTimes t;
    VcdSampler sampler{emit, period, samples};
    if (!readVcdHeader(words, h, error) || !readVcdChanges(words, h, t, error, &sampler)) return false;
    if (!emit.stopped()) sampler.upTo(samples);
    return true;
}

// A CSV line's fields, blanks around each trimmed.
void splitFields(std::string_view line, std::vector<std::string_view>& fields) {
    fields.clear();
    std::size_t at = 0;
    while (true) {
        const std::size_t comma = line.find(',', at);
        std::string_view field =
            line.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at);
        const std::size_t first = field.find_first_not_of(" \t\r");
        field = first == std::string_view::npos ? std::string_view() : field.substr(first);
        field = field.substr(0, field.find_last_not_of(" \t\r") + 1);
        fields.push_back(field);
        if (comma == std::string_view::npos) return;
        at = comma + 1;
    }
}

// One reading of a CSV: its rows checked, the capture without data in out, and each row's levels
// given to emit when there is one (its asking for no more stops the reading, with no error).
bool readCsv(TextPieces& lines, capture::LogicCapture& out, std::string& error, Emitter* emit) {
    auto fail = [&error](std::string reason) {
        error = "CSV: " + std::move(reason);
        return false;
    };
    std::vector<std::string> commentNames;
    std::vector<std::size_t> columns;  // the logic columns, in order
    std::vector<std::string_view> fields;
    bool timed = false;
    bool header = false;
    double firstTime = 0;
    std::size_t row = 0;
    while (const auto next = lines.line()) {
        const std::string_view line = *next;
        ++row;
        if (line.find_first_not_of(" \t\r") == std::string_view::npos) continue;
        if (line.starts_with(";")) {
            // sigrok-cli: "; Channels (2/8): D0, D2" and "; Samplerate: 1 MHz".
            if (line.starts_with("; Channels") && line.find(": ") != std::string_view::npos) {
                splitFields(line.substr(line.find(": ") + 2), fields);
                commentNames.assign(fields.begin(), fields.end());
            }
            if (line.starts_with("; Samplerate: "))
                out.sampleRateHz = parseSampleRate(std::string(line.substr(14))).value_or(0);
            continue;
        }
        splitFields(line, fields);
        if (!header) {
            header = true;
            timed = fields[0] == "time" || fields[0] == "Time";
            for (std::size_t c = timed ? 1 : 0; c < fields.size(); ++c) {
                // sigrok-cli's second header names each column's kind; its names came in a comment.
                if (fields[c] == "logic") {
                    columns.push_back(c);
                    out.names.push_back(c < commentNames.size() ? commentNames[c] : "");
                } else if (commentNames.empty()) {
                    columns.push_back(c);
                    out.names.emplace_back(fields[c]);
                }
            }
            if (columns.empty()) return fail("no logic columns in the header");
            if (columns.size() > static_cast<std::size_t>(capture::kMaxLogicChannels))
                return fail("more than " + std::to_string(capture::kMaxLogicChannels) + " columns");
            out.channels = static_cast<int>(columns.size());
            out.unitSize = capture::unitSizeFor(out.channels);
            continue;
        }
        if (timed && out.sampleRateHz == 0 && out.sampleCount < 2) {
            const std::string first(fields[0]);
            char* stop = nullptr;
            const double t = std::strtod(first.c_str(), &stop);
            if (stop == first.c_str())
                return fail("line " + std::to_string(row) + ": no time in '" + first + "'");
            if (out.sampleCount == 0)
                firstTime = t;
            else if (t > firstTime)
                out.sampleRateHz = static_cast<uint64_t>(std::llround(1.0 / (t - firstTime)));
        }
        if (static_cast<uint64_t>(out.sampleCount) >= kMaxSamples) return fail("more than 2^32 rows");
        uint64_t word = 0;
        for (std::size_t c = 0; c < columns.size(); ++c) {
            const std::size_t column = columns[c];
            if (column >= fields.size() || (fields[column] != "0" && fields[column] != "1")) {
                return fail("line " + std::to_string(row) + ": column " + std::to_string(column + 1) +
                            " is not 0 or 1");
            }
            if (fields[column] == "1") word |= uint64_t{1} << c;
        }
        ++out.sampleCount;
        if (emit && !emit->add(word, 1)) return true;
    }
    if (!header) return fail("no header row");
    for (int c = 0; c < out.channels; ++c) out.names[c] = capture::channelName(out.names, c);
    return true;
}

// A VCD opens with '$', after blanks; anything else is read as CSV. The source is rewound.
bool opensWithDollar(TextSource& source) {
    bool dollar = false;
    for (std::string_view block = source.next(); !block.empty(); block = source.next()) {
        const std::size_t first = block.find_first_not_of(" \t\r\n");
        if (first != std::string_view::npos) {
            dollar = block[first] == '$';
            break;
        }
    }
    source.rewind();
    return dollar;
}

// A piece too long for any capture (a file without line ends, say): refused before it fills memory.
bool overlong(bool vcd, std::string& error) {
    error = vcd ? "VCD: a word of more than 1 MiB" : "CSV: a line of more than 1 MiB";
    return false;
}

// Both readings of a text of known kind.
bool readTwice(TextSource& source, bool vcd,
               const std::function<bool(const capture::LogicCapture&)>& onHeader,
               const std::function<bool(const uint8_t*, int64_t)>& onSamples, std::string& error,
               SessionFault& fault, const std::function<void(double)>& onProgress) {
    fault = SessionFault::Unreadable;  // the caller takes the source's reason
    int reading = 0;
    const auto onBlock = [&] {
        if (!onProgress || source.size() == 0) return;
        const double part =
            std::min(1.0, static_cast<double>(source.position()) / static_cast<double>(source.size()));
        onProgress((reading + part) / 2);
    };
    capture::LogicCapture header;
    uint64_t period = 0;
    {
        TextPieces pieces(source, onBlock);
        const bool ok =
            vcd ? scanVcd(pieces, header, period, error) : readCsv(pieces, header, error, nullptr);
        if (!source.error().empty()) return false;
        fault = SessionFault::Invalid;
        if (pieces.overlong()) return overlong(vcd, error);
        if (!ok) return false;
    }
    fault = SessionFault::None;
    if (!onHeader(header)) return true;
    reading = 1;
    fault = SessionFault::Unreadable;
    if (!source.rewind()) return false;
    TextPieces pieces(source, onBlock);
    Emitter emit(header.unitSize, header.sampleCount, onSamples);
    capture::LogicCapture again;
    const bool ok = vcd ? sampleVcd(pieces, period, static_cast<uint64_t>(header.sampleCount), emit, error)
                        : readCsv(pieces, again, error, &emit);
    if (!source.error().empty()) return false;
    fault = SessionFault::Invalid;
    if (pieces.overlong()) return overlong(vcd, error);
    if (!ok) return false;
    emit.flush();
    if (!emit.stopped() && emit.emitted() != header.sampleCount) {
        error = "the file changed while it was read";
        return false;
    }
    fault = SessionFault::None;
    return true;
}

// Both readings, the kind told by the start unless given.
bool readText(TextSource& source, std::optional<bool> vcd,
              const std::function<bool(const capture::LogicCapture&)>& onHeader,
              const std::function<bool(const uint8_t*, int64_t)>& onSamples, std::string& error,
              SessionFault* fault, const std::function<void(double)>& onProgress) {
    SessionFault why = SessionFault::Unreadable;
    if (!vcd) vcd = opensWithDollar(source);
    const bool ok =
        source.error().empty() && readTwice(source, *vcd, onHeader, onSamples, error, why, onProgress);
    if (why == SessionFault::Unreadable) error = source.error();
    if (fault) *fault = why;
    return ok;
}

// The whole capture in memory.
std::optional<capture::LogicCapture> whole(TextSource& source, std::optional<bool> vcd, std::string& error,
                                           SessionFault* fault) {
    std::optional<capture::LogicCapture> out;
    const auto onHeader = [&](const capture::LogicCapture& header) {
        out = header;
        out->data.reserve(static_cast<std::size_t>(header.sampleCount) *
                          static_cast<std::size_t>(header.unitSize));
        return true;
    };
    const auto onSamples = [&](const uint8_t* samples, int64_t count) {
        out->data.insert(out->data.end(), samples, samples + count * out->unitSize);
        return true;
    };
    if (!readText(source, vcd, onHeader, onSamples, error, fault, {})) return std::nullopt;
    return out;
}

}  // namespace

bool streamTextCapture(TextSource& source, const std::function<bool(const capture::LogicCapture&)>& onHeader,
                       const std::function<bool(const uint8_t*, int64_t)>& onSamples, std::string& error,
                       SessionFault* fault, const std::function<void(double)>& onProgress) {
    return readText(source, std::nullopt, onHeader, onSamples, error, fault, onProgress);
}

std::optional<capture::LogicCapture> readTextCapture(TextSource& source, std::string& error,
                                                     SessionFault* fault) {
    return whole(source, std::nullopt, error, fault);
}

std::optional<capture::LogicCapture> parseTextCapture(std::string_view text, std::string& error) {
    MemoryText source(text);
    return whole(source, std::nullopt, error, nullptr);
}

std::optional<capture::LogicCapture> parseVcd(std::string_view text, std::string& error) {
    MemoryText source(text);
    return whole(source, true, error, nullptr);
}

std::optional<capture::LogicCapture> parseCsv(std::string_view text, std::string& error) {
    MemoryText source(text);
    return whole(source, false, error, nullptr);
}

bool isTextCapture(std::string_view head, std::string_view path) {
    return head.starts_with("$") || head.starts_with(";") || head.starts_with("time,") ||
           path.ends_with(".vcd") || path.ends_with(".csv");
}

}  // namespace vantix::exporter
