// SPDX-License-Identifier: MIT
// The --signal text: channels, a kind and its fields separated by ':'.
#include "pattern/SignalText.h"

#include "common/Split.h"
#include "units/Units.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace vantix::pattern {
namespace {

// Far above any generator's rate; keeps products of rates and lengths inside int64.
constexpr uint64_t kMaxHz = 1'000'000'000'000'000;

// Turns one signal description into a Source, or into a reason in the caller's language for
// refusing it. parseSignal cuts the text at its first '=', reads the channels on the left, splits
// the right side at ':' and hands the fields after the kind to that kind's parser. The parsers
// share a Fields object, which carries the remaining items and the place for the error; they fill
// a struct that already holds defaults, so an option left out keeps its default. Numbers pass
// through wholeNumber or scaled, which refuse leftover characters. The channel count is checked
// last, once the kind is known.
std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Accepts the text only when from_chars uses up its whole length, so "12x", " 12" and "+12" are
// refused, as is a value too large for int64_t. A minus sign is accepted, so callers check the
// lower bound themselves. In base 16 a "0x" prefix is not understood and has to be removed first.
std::optional<int64_t> wholeNumber(std::string_view text, int base = 10) {
    int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// What a kind's parser works on: items holds the fields after the kind, so items[0] is the first
// field. error is borrowed from the caller of parseSignal and must outlive this object.
struct Fields {
    std::vector<std::string> items;
    std::string* error;
    std::string kind;
    Language language;

    // Wraps the message in the kind's name and returns false, so a parser can report and leave in
    // a single return statement.
    bool fail(Say message, std::initializer_list<std::string_view> args = {}) {
        *error = say(language, Say::FieldError, {kind, say(language, message, args)});
        return false;
    }
};

// "key=value" options of a field; nullopt when the field is not one.
std::optional<std::pair<std::string, std::string>> option(const std::string& field) {
    // Cuts at the first '=', so the value may contain more of them. The key is lower-cased but the
    // value keeps its case, unless the caller lower-cased the whole field before, as parseSpi
    // does.
    const auto equals = field.find('=');
    if (equals == std::string::npos) return std::nullopt;
    return std::pair{lower(field.substr(0, equals)), field.substr(equals + 1)};
}

// The frequency must come first; duty and phase may follow in either order, told apart by their
// endings, and a repeated one replaces the earlier. "1MHz:25%:90deg" gives hz 1000000, dutyPercent
// 25 and phaseDegrees 90.
bool parseClock(Fields& f, Clock& c) {
    if (f.items.empty()) return f.fail(Say::GiveFrequency);
    const auto hz = parseHz(f.items[0]);
    if (!hz) return f.fail(Say::NotFrequency, {f.items[0]});
    c.hz = *hz;
    for (std::size_t i = 1; i < f.items.size(); ++i) {
        std::string item = lower(f.items[i]);
        if (item.ends_with('%')) {
            const auto duty = wholeNumber(item.substr(0, item.size() - 1));
            if (!duty || *duty < 1 || *duty > 99) return f.fail(Say::BadDuty, {f.items[i]});
            c.dutyPercent = static_cast<int>(*duty);
        } else if (item.ends_with("deg")) {
            const auto phase = wholeNumber(item.substr(0, item.size() - 3));
            if (!phase || *phase < 0 || *phase > 359) return f.fail(Say::BadPhase, {f.items[i]});
            c.phaseDegrees = static_cast<int>(*phase);
        } else {
            return f.fail(Say::NotDutyOrPhase, {f.items[i]});
        }
    }
    return true;
}

// The fields go by position: delay, width and an optional period. "1us:200ns:10us" gives {1000,
// 200, 10000}.
bool parsePulse(Fields& f, Pulse& p) {
    if (f.items.size() < 2 || f.items.size() > 3) return f.fail(Say::GivePulse);
    // parseNs refuses zero and a number without a unit, so a plain "0" is handled here.
    const auto delay = f.items[0] == "0" ? std::optional<int64_t>(0) : parseNs(f.items[0]);
    const auto width = parseNs(f.items[1]);
    // A missing period becomes 0, which Pulse takes as one pulse; a period that is given but
    // unreadable stays nullopt and fails below.
    const auto period = f.items.size() == 3 ? parseNs(f.items[2]) : std::optional<int64_t>(0);
    if (!delay || !width || !period) return f.fail(Say::BadTimes);
    // The pulse must end before the next one begins, otherwise the level would never fall. A
    // single pulse has no such limit.
    if (*period > 0 && *width >= *period) return f.fail(Say::WidthNotShorter);
    p = {*delay, *width, *period};
    return true;
}

// Shared by counters and pseudo-random sources. A null seed or code means that the kind has no
// such option: the item then falls through to parseHz, fails there and is reported with the
// message that fits the kind. Without a rate item, rate keeps the value it came with.
bool parseRateAndSeed(Fields& f, int64_t& rate, uint64_t* seed, CounterCode* code) {
    for (const std::string& item : f.items) {
        if (auto o = option(item); o && o->first == "seed" && seed) {
            // "seed=0x1F" is read as "1F" in base 16, giving 31; without the prefix the value is
            // decimal. The sign check below matters because the seed is stored unsigned.
            const auto n = wholeNumber(o->second.starts_with("0x") ? o->second.substr(2) : o->second,
                                       o->second.starts_with("0x") ? 16 : 10);
            if (!n || *n < 0) return f.fail(Say::BadSeed, {o->second});
            *seed = static_cast<uint64_t>(*n);
        } else if (code && (lower(item) == "binary" || lower(item) == "gray" || lower(item) == "johnson")) {
            *code = lower(item) == "gray"      ? CounterCode::Gray
                    : lower(item) == "johnson" ? CounterCode::Johnson
                                               : CounterCode::Binary;
        } else if (const auto hz = parseHz(item)) {
            rate = *hz;
        } else {
            return f.fail(seed ? Say::NotRateOrSeed : code ? Say::NotRateOrCode : Say::NotRate, {item});
        }
    }
    return true;
}

// The baud rate comes first and the data last, with options between them. Since the data may
// itself contain ':', the first item that is not an option starts it, and options written after
// that point are sent as text.
bool parseUart(Fields& f, Uart& u) {
    if (f.items.size() < 2) return f.fail(Say::GiveUart);
    const auto baud = parseHz(f.items[0]);
    if (!baud) return f.fail(Say::NotBaud, {f.items[0]});
    u.baud = *baud;
    bool hex = false;
    std::size_t i = 1;
    // Stops before the last item, which is data whatever it looks like: "115200:msb" sends the
    // three letters "msb".
    for (; i + 1 < f.items.size(); ++i) {
        const std::string item = lower(f.items[i]);
        // Matches a frame format of data bits, parity letter and stop bits. "8E2" gives 8 data
        // bits, even parity and 4 stop halves; the longest form, such as "8n1.5", has five
        // characters.
        if (item.size() >= 3 && item.size() <= 5 && item[0] >= '5' && item[0] <= '9' &&
            std::string("neoms").find(item[1]) != std::string::npos) {
            const std::string stop = item.substr(2);
            if (stop != "1" && stop != "1.5" && stop != "2") return f.fail(Say::BadStopBits, {f.items[i]});
            u.dataBits = item[0] - '0';
            // The letter's position in "neoms" is cast straight to Parity, so the string must keep
            // the order None, Even, Odd, Mark, Space. 'e' is at position 1, which is Even.
            u.parity = static_cast<Parity>(std::string("neoms").find(item[1]));
            u.stopHalves = stop == "1" ? 2 : stop == "2" ? 4 : 3;
        } else if (item == "msb" || item == "lsb") {
            u.msbFirst = item == "msb";
        } else if (item == "inv" || item == "inverted") {
            u.inverted = true;
        } else if (item == "hex") {
            hex = true;
        } else if (auto o = option(item); o && (o->first == "idle" || o->first == "gap")) {
            // Counted in whole bits; drawUart doubles them into its half-bit units.
            const auto n = wholeNumber(o->second);
            if (!n || *n < 0 || *n > 100000) return f.fail(Say::NotBitCount, {f.items[i]});
            (o->first == "idle" ? u.idleBefore : u.idleBetween) = static_cast<int>(*n);
        } else {
            break;
        }
    }
    // The rest is the data, ':' and all.
    std::string data = f.items[i];
    // Puts back the separators that split removed: "115200:12:30" leaves the items "12" and "30",
    // which become the data "12:30".
    for (++i; i < f.items.size(); ++i) data += ":" + f.items[i];
    // Quotes come off after the joining, so quoted data may contain ':'. They also keep data from
    // being read as an option, because an item starting with a quote matches none of the names
    // above.
    if (data.size() >= 2 && data.front() == '"' && data.back() == '"') data = data.substr(1, data.size() - 2);
    if (hex) {
        // Nine data bits do not fit two hex digits, so each value then takes three; smaller sizes
        // take two.
        const auto words = parseHexWords(data, u.dataBits > 8 ? 3 : 2);
        if (!words || words->empty()) return f.fail(Say::NotHexData, {data});
        u.data.assign(words->begin(), words->end());
    } else {
        const auto bytes = parseEscapedText(data);
        if (!bytes || bytes->empty()) return f.fail(Say::BadEscapes, {data});
        u.data = *bytes;
    }
    // drawUart masks values to dataBits, so a wider one would be sent altered; it is refused here
    // instead. With 5 data bits the limit is 32, so the letter 'A' (65) fails.
    for (const uint16_t v : u.data) {
        if (v >= (1u << u.dataBits)) return f.fail(Say::ValueTooWide, {std::to_string(u.dataBits)});
    }
    return true;
}

// After the frequency the order is free: the first item that is not a known option is the data,
// and a second such item is an error. Options may therefore follow the data, unlike in parseUart.
bool parseSpi(Fields& f, Spi& s) {
    if (f.items.size() < 2) return f.fail(Say::GiveSpi);
    const auto hz = parseHz(f.items[0]);
    if (!hz) return f.fail(Say::NotFrequency, {f.items[0]});
    s.hz = *hz;
    std::optional<std::string> data;
    for (std::size_t i = 1; i < f.items.size(); ++i) {
        const std::string item = lower(f.items[i]);
        const auto o = option(item);
        if (item == "msb" || item == "lsb") {
            s.msbFirst = item == "msb";
        } else if (o && (o->first == "mode" || o->first == "bits" || o->first == "idle")) {
            const auto n = wholeNumber(o->second);
            const bool mode = o->first == "mode", bits = o->first == "bits";
            // One test covers three ranges: mode 0 to 3, bits 1 to 32 and idle 0 to 100000. The
            // same two flags choose the field to store into.
            if (!n || *n < (bits ? 1 : 0) || *n > (mode ? 3 : bits ? 32 : 100000))
                return f.fail(Say::BadSpiOption, {f.items[i]});
            (mode ? s.mode : bits ? s.wordBits : s.idleHalves) = static_cast<int>(*n);
        } else if (o && o->first == "cs" && (o->second == "high" || o->second == "low")) {
            s.csActiveHigh = o->second == "high";
        } else if (!data) {
            data = f.items[i];
        } else {
            return f.fail(Say::UnknownSpiOption, {f.items[i]});
        }
    }
    if (!data) return f.fail(Say::NoMosiData);
    // Done after the loop because "bits=" may come after the data. The digits per word are rounded
    // up to whole hex digits: 8 bits take 2, while 10 and 12 bits take 3.
    const auto words = parseHexWords(*data, (s.wordBits + 3) / 4);
    if (!words || words->empty()) return f.fail(Say::NotHexWords, {*data, std::to_string(s.wordBits)});
    for (const uint32_t w : *words) {
        // Rounding up leaves room for values too wide for the word: with 10 bits "3FF" passes and
        // "400" (1024) does not. 32-bit words skip the test, since shifting a 32-bit 1 by 32 is
        // undefined and eight hex digits cannot exceed the range.
        if (s.wordBits < 32 && w >= (uint32_t{1} << s.wordBits))
            return f.fail(Say::WordTooWide, {*data, std::to_string(s.wordBits)});
    }
    s.words = *words;
    return true;
}

// After the frequency come groups of three: address, direction, then hex bytes for a write or a
// count for a read. "100kHz:50:W:0102:50:R:2" has seven items, and 7 - 1 = 6 makes two transfers,
// played as one transaction with a repeated start between them.
bool parseI2c(Fields& f, I2c& x) {
    if (f.items.size() < 4 || (f.items.size() - 1) % 3 != 0) return f.fail(Say::GiveI2c);
    const auto hz = parseHz(f.items[0]);
    if (!hz) return f.fail(Say::NotI2cFrequency, {f.items[0]});
    x.hz = *hz;
    for (std::size_t i = 1; i + 2 < f.items.size() + 0; i += 3) {
        I2cTransfer t;
        std::string address = lower(f.items[i]);
        // Addresses are hexadecimal with or without the prefix, so "50" means 0x50.
        if (address.starts_with("0x")) address = address.substr(2);
        const auto a = wholeNumber(address, 16);
        // The 7-bit address without the read/write bit, which drawI2c adds when it builds the
        // address byte.
        if (!a || *a < 0 || *a > 0x7F) return f.fail(Say::NotI2cAddress, {f.items[i]});
        t.address = static_cast<int>(*a);
        const std::string direction = lower(f.items[i + 1]);
        if (direction != "w" && direction != "r") return f.fail(Say::NotDirection, {f.items[i + 1]});
        t.read = direction == "r";
        if (t.read) {
            const auto n = wholeNumber(f.items[i + 2]);
            if (!n || *n < 1 || *n > 65536) return f.fail(Say::BadReadCount);
            t.readCount = static_cast<int>(*n);
        } else {
            // parseHexWords refuses text without digits, so a write carries at least one byte.
            const auto bytes = parseHexWords(f.items[i + 2], 2);
            if (!bytes) return f.fail(Say::NotHexBytes, {f.items[i + 2]});
            t.data.assign(bytes->begin(), bytes->end());
        }
        x.transfers.push_back(std::move(t));
    }
    return true;
}

}  // namespace

// Turns the 1-based names into 0-based indices: "CH3..CH6" gives 2, 3, 4, 5. The list order
// decides which of the source's lines goes to which channel.
std::optional<std::vector<int>> parseChannels(std::string_view text) {
    auto one = [](std::string_view t) -> std::optional<int> {
        if (t.size() < 3 || std::tolower(static_cast<unsigned char>(t[0])) != 'c' ||
            std::tolower(static_cast<unsigned char>(t[1])) != 'h')
            return std::nullopt;
        // The limits of 1 to 32 are applied to the number as written, before 1 is subtracted.
        const auto n = wholeNumber(t.substr(2));
        if (!n || *n < 1 || *n > 32) return std::nullopt;
        return static_cast<int>(*n - 1);
    };
    const auto dots = text.find("..");
    // Without dots the position is npos, and substr then takes the whole text as a single name.
    const auto first = one(text.substr(0, dots));
    if (!first) return std::nullopt;
    if (dots == std::string_view::npos) return std::vector<int>{*first};
    const auto last = one(text.substr(dots + 2));
    // A descending range is refused; "CH3..CH3" is valid and gives one channel.
    if (!last || *last < *first) return std::nullopt;
    std::vector<int> channels;
    for (int c = *first; c <= *last; ++c) channels.push_back(c);
    return channels;
}

std::optional<int64_t> parseHz(std::string_view text) {
    // A baud rate may carry its own unit: "115200bd".
    std::string_view number = text;
    while (!number.empty() && number.back() == ' ') number.remove_suffix(1);
    if (number.size() > 2 && lower(number.substr(number.size() - 2)) == "bd") number.remove_suffix(2);
    const auto hz = units::parseFrequencyHz(number);
    if (!hz || *hz == 0 || *hz > kMaxHz) return std::nullopt;
    return static_cast<int64_t>(*hz);
}

std::optional<int64_t> parseNs(std::string_view text) {
    const auto ns = units::parseTimeNs(text);
    if (!ns || *ns <= 0) return std::nullopt;
    return ns;
}

std::optional<std::vector<uint16_t>> parseEscapedText(std::string_view text) {
    std::vector<uint16_t> bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            // The cast keeps bytes above 0x7F in the range 128 to 255 where char is signed;
            // widened directly they would become large 16-bit values.
            bytes.push_back(static_cast<unsigned char>(text[i]));
            continue;
        }
        // A backslash at the very end has nothing to escape and makes the whole text invalid.
        if (++i >= text.size()) return std::nullopt;
        switch (text[i]) {
            case 'r':
                bytes.push_back('\r');
                break;
            case 'n':
                bytes.push_back('\n');
                break;
            case 't':
                bytes.push_back('\t');
                break;
            case '\\':
                bytes.push_back('\\');
                break;
            case 'x': {
                // i stands on the 'x', so the two digits are at i + 1 and i + 2 and both must
                // exist: "\x41" gives 0x41, while "\x4" at the end of the text is refused.
                const auto v =
                    i + 2 < text.size() + 0 ? wholeNumber(text.substr(i + 1, 2), 16) : std::nullopt;
                if (!v) return std::nullopt;
                bytes.push_back(static_cast<uint16_t>(*v));
                // Moves to the second digit; the loop's own ++i then steps past it.
                i += 2;
                break;
            }
            default:
                return std::nullopt;
        }
    }
    return bytes;
}

// digits must be greater than zero, as it is both divisor and step. The callers here pass at most
// 8, which fits the 32-bit result.
std::optional<std::vector<uint32_t>> parseHexWords(std::string_view text, int digits) {
    std::string clean;
    // Removes one prefix at the front of the text; an "0x" further on fails at its 'x'.
    if (text.starts_with("0x") || text.starts_with("0X")) text.remove_prefix(2);
    for (const char c : text) {
        if (c == ' ' || c == '_') continue;
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
        clean.push_back(c);
    }
    // A leftover group is refused rather than padded: "A55A" by 2 gives 0xA5 and 0x5A, while "A55"
    // by 2 gives nothing.
    if (clean.empty() || clean.size() % static_cast<std::size_t>(digits) != 0) return std::nullopt;
    std::vector<uint32_t> words;
    for (std::size_t i = 0; i < clean.size(); i += static_cast<std::size_t>(digits)) {
        // The result can be dereferenced unchecked because clean holds nothing but hex digits and
        // a group is short enough not to overflow.
        words.push_back(static_cast<uint32_t>(
            *wholeNumber(std::string_view(clean).substr(i, static_cast<std::size_t>(digits)), 16)));
    }
    return words;
}

// error must point to a string: each refusal writes its reason there, and success leaves it
// untouched.
std::optional<Source> parseSignal(std::string_view text, std::string* error, Language language) {
    // The first '=' separates channels from source; later ones belong to options such as "seed=5"
    // or to the data.
    const auto equals = text.find('=');
    if (equals == std::string_view::npos) {
        *error = say(language, Say::NotChannelsEqualsSource, {text});
        return std::nullopt;
    }
    Source source;
    const auto channels = parseChannels(text.substr(0, equals));
    if (!channels) {
        *error = say(language, Say::NotChannels, {text.substr(0, equals)});
        return std::nullopt;
    }
    source.channels = *channels;
    Fields f{split(text.substr(equals + 1), ':'), error, {}, language};
    f.kind = lower(f.items.front());
    // With the kind removed, the parsers find their own first field at items[0].
    f.items.erase(f.items.begin());
    bool ok = true;
    const std::string& k = f.kind;
    if (k == "const" || k == "high" || k == "low" || k == "0" || k == "1") {
        Constant c{k == "high" || k == "1"};
        if (k == "const") {
            if (f.items.size() != 1 || (f.items[0] != "0" && f.items[0] != "1"))
                ok = f.fail(Say::GiveConst);
            else
                c.high = f.items[0] == "1";
        }
        source.kind = c;
    } else if (k == "clock") {
        Clock c;
        ok = parseClock(f, c);
        source.kind = c;
    } else if (k == "pulse") {
        Pulse p;
        ok = parsePulse(f, p);
        source.kind = p;
    } else if (k == "counter" || k == "binary" || k == "gray" || k == "johnson") {
        Counter c;
        // The kind name presets the code, and a code field read by parseRateAndSeed can still
        // replace it: "counter:gray" and "gray" give the same counter.
        c.code = k == "gray"      ? CounterCode::Gray
                 : k == "johnson" ? CounterCode::Johnson
                                  : CounterCode::Binary;
        ok = parseRateAndSeed(f, c.rateHz, nullptr, &c.code);
        source.kind = c;
    } else if (k == "random" || k.starts_with("prbs")) {
        Prbs p;
        // "prbs15" gives 15. A missing or unreadable number becomes -1, which fails the list of
        // orders below.
        p.order = k == "random" ? 0 : static_cast<int>(wholeNumber(k.substr(4)).value_or(-1));
        if (p.order != 0 && p.order != 7 && p.order != 9 && p.order != 15 && p.order != 23 && p.order != 31) {
            ok = f.fail(Say::PrbsOrders);
        } else {
            ok = parseRateAndSeed(f, p.rateHz, &p.seed, nullptr);
        }
        source.kind = p;
    } else if (k == "capture") {
        // The recording itself comes from the front end: a file, or the last capture.
        Replay r;
        if (f.items.size() == 2) {
            const auto first = wholeNumber(f.items[0]);
            // An empty END, as in "capture:100:", means up to the end of the recording and is
            // stored as -1. A given END is exclusive and must lie after FIRST.
            const auto end = f.items[1].empty() ? std::optional<int64_t>(-1) : wholeNumber(f.items[1]);
            if (!first || !end || *first < 0 || (*end >= 0 && *end <= *first)) ok = f.fail(Say::GiveCapture);
            r.first = first.value_or(0);
            r.end = end.value_or(-1);
        } else if (!f.items.empty()) {
            ok = f.fail(Say::GiveCaptureOrRange);
        }
        // Channels are played back onto the ones they were recorded on: CH1..CH4 take the
        // recording's first four.
        r.fromChannels = source.channels;
        source.kind = r;
    } else if (k == "uart") {
        Uart u;
        ok = parseUart(f, u);
        source.kind = u;
    } else if (k == "spi") {
        Spi s;
        ok = parseSpi(f, s);
        source.kind = s;
    } else if (k == "i2c") {
        I2c x;
        ok = parseI2c(f, x);
        source.kind = x;
    } else {
        *error = say(language, Say::UnknownKind, {k});
        return std::nullopt;
    }
    // A parser that failed may have filled its struct in part, so the source is dropped here.
    if (!ok) return std::nullopt;
    // Zero means that the kind takes a group of whatever size was given. The fixed counts have to
    // match because the drawing code uses fixed bit positions, such as 0 to 2 for SCLK, MOSI and
    // CS.
    const int need = channelsNeeded(source.kind);
    if (need > 0 && static_cast<int>(source.channels.size()) != need) {
        *error = say(language,
                     need == 3   ? Say::DrivesSpi
                     : need == 2 ? Say::DrivesI2c
                                 : Say::DrivesOne,
                     {f.kind, std::to_string(source.channels.size())});
        return std::nullopt;
    }
    return source;
}

}  // namespace vantix::pattern
