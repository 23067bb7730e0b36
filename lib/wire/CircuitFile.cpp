// SPDX-License-Identifier: MIT
// Circuit file table, .ttf parsing and the configuration command plan.
#include "lib/wire/CircuitFile.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "common/protocol/Commands.h"
#include "common/protocol/Status.h"
#include "lib/wire/FieldParse.h"

namespace vantix::wire {
namespace {

// Looks up a circuit file's base name from mode and device type, turns the file's text into a
// CircuitImage, and plays that image out as commands on a ConfigPort. parseCircuit packs the lines
// before the last into one contiguous body and keeps the last line apart, because runConfiguration
// sends the two parts with different commands. The body has no record of its line width, so
// parsing, carriable and runConfiguration must all use the same transfer path. carriable has to
// accept an image before runConfiguration starts, or a checkpoint may divide by zero.
struct ModeEntry {
    std::string_view mode;
    std::string_view anyType;                 // used for every DeviceType when not empty
    std::array<std::string_view, 10> byType;  // index = DeviceType 0..9
};

// Mode names are UTF-8; "外部ｸﾛｯｸ" keeps its half-width katakana, as the application sends it.
constexpr std::array<ModeEntry, 14> kModes{{
    {"200MHz 8ch 32Kbit", {}, {{{}, {}, {}, {}, {}, {}, {}, "KV-330_200m8ch32k", "KV-340_200m8ch32k"}}},
    {"200MHz 8ch 256Kbit", {}, {{{}, {}, {}, {}, {}, {}, {}, "KV-330_200m8ch256k", "KV-340_200m8ch256k"}}},
    {"100MHz 16ch 32Kbit", {}, {{{}, {}, {}, {}, {}, {}, {}, "KV-330_100m16ch32k", "KV-340_100m16ch32k"}}},
    {"100MHz 16ch 256Kbit", {}, {{{}, {}, {}, {}, {}, {}, {}, "KV-330_100m16ch256k", "KV-340_100m16ch256k"}}},
    {"\xE5\xA4\x96\xE9\x83\xA8\xEF\xBD\xB8\xEF\xBE\x9B\xEF\xBD\xAF\xEF\xBD\xB8 16ch 32Kbit",
     {},
     {{{}, {}, {}, {}, {}, {}, {}, "KV-330_ExtClk16ch32k", "KV-340_ExtClk16ch32k"}}},
    {"\xE5\xA4\x96\xE9\x83\xA8\xEF\xBD\xB8\xEF\xBE\x9B\xEF\xBD\xAF\xEF\xBD\xB8 16ch 256Kbit",
     {},
     {{{}, {}, {}, {}, {}, {}, {}, "KV-330_ExtClk16ch256k", "KV-340_ExtClk16ch256k"}}},
    {"100MHz 16ch 1Kbit", {}, {{{}, {}, {}, {}, "100M16C1K_S", {}, "KV-320_100m16ch1k-1X"}}},
    {"100MHz 8ch 2Kbit", {}, {{{}, {}, {}, {}, {}, "100M8C8Z2K_D", "KV-320_100m8ch2k-1X"}}},
    {"66.6MHz 16ch 1Kbit", {}, {{{}, {}, {}, {}, {}, {}, {}, {}, {}, "KV-310_66m16ch1k"}}},
    {"66.6MHz 8ch 2Kbit", {}, {{{}, {}, {}, {}, {}, {}, {}, {}, {}, "KV-310_66m8ch2k"}}},
    {"50MHz 16ch 1Kbit", "50M16C1K_S", {}},
    {"50MHz 8ch 2Kbit", {}, {{{}, "50M8C2K_S", "50M8C8Z2K_S", {}, "50M8C8Z2K_S"}}},
    {"\xE4\xBF\xA1\xE5\x8F\xB7\xE7\x99\xBA\xE7\x94\x9F 8ch 32Kbit",  // 信号発生
     {},
     {{{}, {}, {}, {}, {}, {}, {}, "KV-330_Gen8ch32k", "KV-340_Gen8ch32k"}}},
    {"\xE6\x8A\x98\xE8\xBF\x94\xE3\x81\x97\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88",  // 折返しテスト
     {},
     {{{},
       "TEST-110",
       "TEST-120",
       {},
       "TEST-130",
       "TEST-120",
       "TEST-320-1X",
       "TEST-330",
       "TEST-340",
       "TEST-310"}}},
}};

// Parse one line's fields: [0, sent) go to out, [0, summed) into the sum, [0, values) must parse.
ParseStatus parseLine(const char* line, std::size_t sent, std::size_t summed, std::size_t values,
                      uint8_t* out, uint32_t& sum) {
    // For a last line of 63 characters, summed is 15 and sent is 16: 15 fields are stored and
    // summed here, and the 16th is stored below.
    const std::size_t both = std::min(sent, summed);
    ParseStatus s = parseFields(line, both, out, sum);
    if (s != ParseStatus::Ok) return s;
    // A last value without its separator is sent but not summed (then sent == values == summed + 1).
    if (sent > summed) return parseField(line + 4 * both, out[both]);
    // Values beyond what the path sends are checked and summed only.
    std::array<uint8_t, 64> scratch;
    // A 20-field line on a newer path stores 16 values, yet a bad character in the other 4 still
    // refuses the file.
    for (std::size_t i = sent; i < summed; i += scratch.size()) {
        s = parseFields(line + 4 * i, std::min(scratch.size(), summed - i), scratch.data(), sum);
        if (s != ParseStatus::Ok) return s;
    }
    uint8_t unsummed = 0;
    return values > summed ? parseField(line + 4 * summed, unsummed) : ParseStatus::Ok;
}

}  // namespace

std::optional<std::string_view> circuitBaseName(std::string_view modeName, int32_t deviceType) {
    for (const ModeEntry& e : kModes) {
        if (e.mode != modeName) continue;
        // A mode with anyType answers before the range check, so even an out-of-range device type
        // gets its name.
        if (!e.anyType.empty()) return e.anyType;
        if (deviceType < 0 || deviceType >= static_cast<int32_t>(e.byType.size())) return std::string_view{};
        return e.byType[static_cast<std::size_t>(deviceType)];
    }
    return std::nullopt;
}

TransferPath transferPath(int32_t deviceType, uint32_t hardwareInfo) {
    if (deviceType <= 5) return TransferPath::Older;
    return status::boardByte(hardwareInfo) == status::kWideBoard ? TransferPath::Block : TransferPath::Newer8;
}

int lineValues(TransferPath path) {
    return path == TransferPath::Older ? kOlderLineValues : kNewerLineValues;
}

ParseStatus parseCircuit(std::string_view text, int valuesPerLine, CircuitImage& image) {
    // lines and sum stay 0 until the whole text has parsed, so a refused file leaves an image that
    // carriable rejects.
    image.body.clear();
    image.last.clear();
    image.lines = 0;
    image.sum = 0;
    if (text.empty()) return ParseStatus::Ok;
    const auto count = static_cast<std::size_t>(valuesPerLine);
    // Every line before the last takes at least 4 count bytes with its line break.
    image.body.resize(text.size() / std::max<std::size_t>(4 * count, 1) * count);
    // The buffer has its upper bound already, so out advances without growth checks: at 16 values
    // per line, 200 bytes of text give 200 / 64 = 3 lines, or 48 bytes.
    uint8_t* out = image.body.data();
    uint32_t sum = 0;
    std::size_t lines = 0;
    const char* pos = text.data();
    const char* const end = pos + text.size();
    for (;;) {
        // Takes regular lines until one needs the exact rule; that line is handled below and the
        // fast run is tried again. The run never consumes the text's last line, so pos stays
        // before end.
        lines += convertRegularLines(pos, end, count, out, sum);
        const auto* newline =
            static_cast<const char*>(std::memchr(pos, '\n', static_cast<std::size_t>(end - pos)));
        // A final line break ends the last line rather than starting an empty one.
        const bool isLast = newline == nullptr || newline + 1 == end;
        auto size = static_cast<std::size_t>((newline != nullptr ? newline : end) - pos);
        // The '\r' may also have been the final field's separator; that field then counts as
        // lacking one and is left out of the sum.
        if (size > 0 && pos[size - 1] == '\r') --size;
        const std::size_t summed = size / 4;        // fields with their separator
        const std::size_t values = (size + 1) / 4;  // a last field may lack it
        // Stays ShortLine for a line before the last with too few values, which includes a blank
        // line in mid-text.
        ParseStatus s = ParseStatus::ShortLine;
        if (isLast) {
            image.last.resize(values);
            s = parseLine(pos, values, summed, values, image.last.data(), sum);
        } else if (values >= count) {
            s = parseLine(pos, count, summed, values, out, sum);
            out += count;
        }
        if (s != ParseStatus::Ok) {
            image.body.clear();
            image.last.clear();
            return s;
        }
        ++lines;
        if (isLast) break;
        pos = newline + 1;
    }
    // Cuts the unused tail, leaving exactly (lines - 1) * valuesPerLine bytes, the amount the
    // senders step through.
    image.body.resize(static_cast<std::size_t>(out - image.body.data()));
    image.lines = lines;
    image.sum = sum;
    return ParseStatus::Ok;
}

bool carriable(const CircuitImage& image, TransferPath path) {
    const std::size_t lines = image.lines;
    if (lines == 0) return false;
    // Checkpoints divides by lines / 10, which is 0 for 2 to 9 lines. A single line has nothing to
    // send before the last line, so no checkpoint runs.
    if (path != TransferPath::Block) return lines == 1 || lines >= 10;
    if (lines - 1 > kMaxStagedLines) return false;
    // Here checkpoints follow full blocks only, so 1 to 9 blocks (65 to 640 lines) are refused,
    // while 64 lines or fewer pass with none.
    const std::size_t blocks = (lines - 1) / kBlockLines;
    return blocks == 0 || blocks >= 10;
}

namespace {

// Checkpoint after item k of n: status every step items, progress rising in tenths.
class Checkpoints {
public:
    Checkpoints(ConfigPort& port, std::size_t n) : port_(port), step_(n / 10) {}

    // Return false when nSTATUS reads 0 (the window is closed by then).
    bool after(std::size_t k) {
        if (k % step_ == 0 && (port_.readStatus() & status::kConfNStatus) == 0) {
            port_.closeProgress();
            return false;
        }
        const std::size_t q = k / step_;
        const int position = static_cast<int>(10 * (q + 1));
        // With n = 25 the step is 2: item 2 shows 20 and item 18 shows 100. From item 20 on q is
        // 10 or more, and the bound keeps the display from passing 100.
        if (q >= 1 && q <= 9 && position != shown_) {
            shown_ = position;
            port_.setProgress(position);
        }
        return true;
    }

private:
    ConfigPort& port_;
    std::size_t step_;
    int shown_ = 10;
};

// Send lines 0..L-2 one at a time: nine 242 and a 243 (older), or two 242 (newer).
bool sendPerLine(const CircuitImage& image, TransferPath path, ConfigPort& port) {
    const auto count = static_cast<std::size_t>(lineValues(path));
    const std::size_t items = image.lines - 1;
    if (items == 0) return true;
    Checkpoints checkpoints(port, image.lines);
    const uint8_t* line = image.body.data();
    for (std::size_t k = 0; k < items; ++k, line += count) {
        if (path == TransferPath::Older) {
            for (std::size_t g = 0; g < 72; g += 8) port.send(cmd::kConfigData8, {line + g, 8});
            // The nine commands above carry values 0 to 71; the last 5 of the 77 go here,
            // zero-filled to 8 bytes.
            const std::array<uint8_t, 8> tail{line[72], line[73], line[74], line[75], line[76], 0, 0, 0};
            port.send(cmd::kConfigData5, tail);
        } else {
            port.send(cmd::kConfigData8, {line, 8});
            port.send(cmd::kConfigData8, {line + 8, 8});
        }
        if (!checkpoints.after(k)) return false;
    }
    return true;
}

// One 32-byte command carries two lines, so a block takes 32 commands. For 700 lines, 699 are
// staged: 10 blocks with a checkpoint after each, then 59 lines as 29 pairs and one single line.
bool sendBlocks(const CircuitImage& image, ConfigPort& port) {
    constexpr std::size_t kLineBytes = kNewerLineValues;
    constexpr std::size_t kPayload = 32;
    const std::size_t staged = image.lines - 1;
    const std::size_t blocks = staged / kBlockLines;
    const uint8_t* p = image.body.data();
    if (blocks > 0) {
        Checkpoints checkpoints(port, blocks);
        for (std::size_t b = 0; b < blocks; ++b) {
            for (std::size_t i = 0; i < kBlockLines * kLineBytes / kPayload; ++i, p += kPayload) {
                port.send(cmd::kConfigData32, {p, kPayload});
            }
            if (!checkpoints.after(b)) return false;
        }
    }
    const std::size_t left = staged - blocks * kBlockLines;
    for (std::size_t pair = 0; pair < left / 2; ++pair, p += kPayload)
        port.send(cmd::kConfigData32, {p, kPayload});
    // A single line cannot fill a 32-byte command; two 8-byte ones carry it without reading past
    // the end of the body.
    if (left % 2 == 1) {
        port.send(cmd::kConfigData8, {p, 8});
        port.send(cmd::kConfigData8, {p + 8, 8});
    }
    return true;
}

}  // namespace

ConfigOutcome runConfiguration(const CircuitImage& image, TransferPath path, ConfigPort& port) {
    port.send(cmd::kConfigBegin, {});
    port.showProgress();
    port.setProgress(10);
    const bool alive = path == TransferPath::Block ? sendBlocks(image, port) : sendPerLine(image, path, port);
    // The failed checkpoint has already closed the progress display, and the last line and
    // trailing zeros are not sent.
    if (!alive) return ConfigOutcome::NStatusLow;
    for (const uint8_t v : image.last) {
        const std::array<uint8_t, 8> one{v, 0, 0, 0, 0, 0, 0, 0};
        port.send(cmd::kConfigData1, one);
    }
    constexpr std::array<uint8_t, 8> kZeros{};
    for (int i = 0; i < 4; ++i) port.send(cmd::kConfigData8, kZeros);
    port.closeProgress();
    // A failed status read yields 0 and so ends as NotConfigured.
    return (port.readStatus() & status::kConfDone) != 0 ? ConfigOutcome::Configured
                                                        : ConfigOutcome::NotConfigured;
}

}  // namespace vantix::wire
