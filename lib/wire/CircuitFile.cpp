// Circuit file table, .ttf parsing and the configuration command plan.
#include "wire/CircuitFile.h"

#include <algorithm>
#include <array>

#include "protocol/Commands.h"
#include "protocol/Status.h"

namespace vantix::wire {
namespace {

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

// Parse one 3-character field; spaces anywhere are left out, the rest must be 1..3 digits.
ParseStatus parseField(const char* f, uint8_t& value) {
    unsigned v = 0;
    int digits = 0;
    for (int i = 0; i < 3; ++i) {
        const char c = f[i];
        if (c == ' ') continue;
        if (c < '0' || c > '9') return ParseStatus::NotANumber;
        v = v * 10 + static_cast<unsigned>(c - '0');
        ++digits;
    }
    if (digits == 0) return ParseStatus::NotANumber;
    if (v > 255) return ParseStatus::ValueTooLarge;
    value = static_cast<uint8_t>(v);
    return ParseStatus::Ok;
}

// The usual right-aligned field ("  7", " 42", "255") without data-dependent branches.
inline ParseStatus parseFieldFast(const char* f, uint8_t& value) {
    const auto d0 = static_cast<unsigned>(static_cast<unsigned char>(f[0])) - '0';
    const auto d1 = static_cast<unsigned>(static_cast<unsigned char>(f[1])) - '0';
    const auto d2 = static_cast<unsigned>(static_cast<unsigned char>(f[2])) - '0';
    const unsigned is0 = d0 < 10, is1 = d1 < 10, is2 = d2 < 10;
    const unsigned sp0 = f[0] == ' ', sp1 = f[1] == ' ';
    if ((is2 & (is1 | (sp1 & sp0)) & (is0 | sp0)) == 0) return parseField(f, value);
    const unsigned v = d2 + is1 * d1 * 10 + is0 * d0 * 100;
    if (v > 255) return ParseStatus::ValueTooLarge;
    value = static_cast<uint8_t>(v);
    return ParseStatus::Ok;
}

}  // namespace

std::optional<std::string_view> circuitBaseName(std::string_view modeName, int32_t deviceType) {
    for (const ModeEntry& e : kModes) {
        if (e.mode != modeName) continue;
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
    image.body.clear();
    image.last.clear();
    image.lines = 0;
    image.sum = 0;
    if (text.empty()) return ParseStatus::Ok;
    const auto count = static_cast<std::size_t>(valuesPerLine);
    // A final line break ends the last line rather than starting an empty one.
    const std::size_t lineCount =
        static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + (text.back() == '\n' ? 0 : 1);
    image.body.resize((lineCount - 1) * count);
    uint8_t* out = image.body.data();
    uint32_t sum = 0;
    std::size_t pos = 0;
    for (std::size_t n = 0; n < lineCount; ++n) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

        const bool isLast = n + 1 == lineCount;
        const std::size_t summed = line.size() / 4;        // fields with their separator
        const std::size_t values = (line.size() + 1) / 4;  // a last field may lack it
        if (!isLast && values < count) return ParseStatus::ShortLine;
        if (isLast) {
            image.last.resize(values);
            out = image.last.data();
        }
        const std::size_t sent = isLast ? values : count;
        const char* field = line.data();
        for (std::size_t i = 0; i < values; ++i, field += 4) {
            uint8_t v = 0;
            const ParseStatus s = parseFieldFast(field, v);
            if (s != ParseStatus::Ok) return s;
            if (i < summed) sum += v;
            if (i < sent) *out++ = v;
        }
    }
    image.lines = lineCount;
    image.sum = sum;
    return ParseStatus::Ok;
}

bool carriable(const CircuitImage& image, TransferPath path) {
    const std::size_t lines = image.lines;
    if (lines == 0) return false;
    if (path != TransferPath::Block) return lines == 1 || lines >= 10;
    if (lines - 1 > kMaxStagedLines) return false;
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
    if (!alive) return ConfigOutcome::NStatusLow;
    for (const uint8_t v : image.last) {
        const std::array<uint8_t, 8> one{v, 0, 0, 0, 0, 0, 0, 0};
        port.send(cmd::kConfigData1, one);
    }
    constexpr std::array<uint8_t, 8> kZeros{};
    for (int i = 0; i < 4; ++i) port.send(cmd::kConfigData8, kZeros);
    port.closeProgress();
    return (port.readStatus() & status::kConfDone) != 0 ? ConfigOutcome::Configured
                                                        : ConfigOutcome::NotConfigured;
}

}  // namespace vantix::wire
