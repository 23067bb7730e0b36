// SPDX-License-Identifier: MIT
#include "virtual/InputSources.h"

#include <algorithm>

#include "virtual/Options.h"

namespace vantix::virt {
namespace {

// Parses descriptions of UART, SPI and I2C signals and turns them into repeating waveforms that
// can be sampled at any time. parseSignal fills a SignalSpec, and the Waveform constructor has the
// matching protocol function write one period of level changes into a Timeline, whose vectors it
// then takes over. levelAt looks up the level within that period, and InputSources lays several
// waveforms over a base input word. The order of the channels in a spec carries meaning, as the
// protocol functions pick their lines by position.
constexpr std::size_t kMaxBytes = 4096;  // keeps a period's edge times far from overflow
constexpr int kChannels = 32;

// The last field takes the rest, colons included. With a limit of 3, "1:9600:a:b" gives "1",
// "9600" and "a:b", so UART text may contain colons.
std::vector<std::string_view> splitFields(std::string_view value, std::size_t maxFields) {
    std::vector<std::string_view> fields;
    while (fields.size() + 1 < maxFields) {
        const auto colon = value.find(':');
        if (colon == std::string_view::npos) break;
        fields.push_back(value.substr(0, colon));
        value.remove_prefix(colon + 1);
    }
    fields.push_back(value);
    return fields;
}

// A 1-based channel number as the application shows it (CH1..CH32), stored 0-based.
bool addChannel(std::string_view text, SignalSpec& spec) {
    auto n = parseNumber(text);
    if (!n || *n < 1 || *n > kChannels) return false;
    const int channel = static_cast<int>(*n) - 1;
    // One signal cannot use the same channel for two of its lines.
    if (std::find(spec.channels.begin(), spec.channels.end(), channel) != spec.channels.end()) return false;
    spec.channels.push_back(channel);
    return true;
}

bool setRate(std::string_view text, SignalSpec& spec) {
    auto n = parseNumber(text);
    // Zero must be refused because the rate becomes a divisor in Timeline::at.
    if (!n || *n < 1 || *n > kMaxSignalRate) return false;
    spec.rate = static_cast<uint32_t>(*n);
    return true;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool setHexBytes(std::string_view text, SignalSpec& spec) {
    // Two digits make one byte, so "4f0A" gives 0x4F and 0x0A. Empty text is refused, so a parsed
    // signal has at least one byte.
    if (text.empty() || text.size() % 2 != 0 || text.size() / 2 > kMaxBytes) return false;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = hexDigit(text[i]);
        const int low = hexDigit(text[i + 1]);
        if (high < 0 || low < 0) return false;
        spec.bytes.push_back(static_cast<uint8_t>(high << 4 | low));
    }
    return true;
}

// Level changes of one period, in time order; times are ticks of rate × perBit per second.
class Timeline {
public:
    Timeline(uint32_t rate, int ticksPerBit, uint32_t idle)
        : ticksPerSecond_(int64_t{rate} * ticksPerBit), times_{0}, levels_{idle} {}

    // Set a channel from tick k on; ticks must not go backwards.
    void set(int64_t tick, int channel, bool high) {
        const int64_t t = at(tick);
        uint32_t level = levels_.back();
        level = high ? level | 1u << channel : level & ~(1u << channel);
        // Changes at the same time merge into one entry, as when SPI data changes on the falling
        // clock. This keeps the times strictly increasing, as the search in levelAt expects.
        if (t == times_.back()) {
            // A set that changes nothing adds no entry, so repeated equal bits cost no space.
            levels_.back() = level;
        } else if (level != levels_.back()) {
            times_.push_back(t);
            levels_.push_back(level);
        }
    }
    // Rounding each tick from the start, rather than adding a rounded step, keeps long
    // messages from drifting off the rate.
    int64_t at(int64_t tick) const { return tick * 1'000'000'000 / ticksPerSecond_; }

    // Mutable references, so that Waveform can move the vectors out once the period is complete.
    std::vector<int64_t>& times() { return times_; }
    std::vector<uint32_t>& levels() { return levels_; }

private:
    int64_t ticksPerSecond_;
    std::vector<int64_t> times_;
    std::vector<uint32_t> levels_;
};

// 8N1, LSB first, idle high; characters back to back after the idle gap.
int64_t uart(const SignalSpec& s, Timeline& line) {
    const int tx = s.channels[0];
    // Ticks are whole bits here. The idle gap keeps the line high before the first start bit, also
    // when the period repeats.
    int64_t bit = kIdleBits;
    for (uint8_t byte : s.bytes) {
        // Each character takes ten ticks: start bit at 0, data at 1 to 8, stop bit at 9. For 0x41
        // the data levels are 1, 0, 0, 0, 0, 0, 1, 0.
        line.set(bit, tx, false);
        for (int i = 0; i < 8; ++i) line.set(bit + 1 + i, tx, (byte >> i) & 1);
        line.set(bit + 9, tx, true);
        bit += 10;
    }
    return bit;
}

// Mode 0 in half clock periods: data changes while the clock is low and is taken on its rise.
int64_t spi(const SignalSpec& s, Timeline& line) {
    const int clk = s.channels[0], mosi = s.channels[1], cs = s.channels[2];
    // Two ticks make a clock period, so this is kIdleBits periods with chip select high.
    int64_t half = 2 * kIdleBits;
    line.set(half, cs, false);
    for (uint8_t byte : s.bytes) {
        for (int i = 7; i >= 0; --i) {
            // Falls on the same tick as the previous falling clock edge, which gives the data half
            // a period to settle before the rise.
            line.set(half, mosi, (byte >> i) & 1);
            line.set(half + 1, clk, true);
            line.set(half + 2, clk, false);
            half += 2;
        }
    }
    // Chip select rises half a period after the last falling clock edge. With MOSI low again, all
    // three lines are back at their idle levels, so the period joins its repeat without an extra
    // edge.
    line.set(half + 1, cs, true);
    line.set(half + 1, mosi, false);
    return half + 2;
}

// One write transaction in quarter clock periods: SDA changes mid-way through SCL low.
int64_t i2c(const SignalSpec& s, Timeline& line) {
    const int scl = s.channels[0], sda = s.channels[1];
    std::vector<bool> bits;
    // Each byte becomes nine bits, most significant first, with the acknowledge last.
    auto push = [&](uint8_t byte) {
        for (int i = 7; i >= 0; --i) bits.push_back((byte >> i) & 1);
        bits.push_back(false);  // the addressed device pulls SDA low: ACK
    };
    // The address fills the upper seven bits: 0x50 is sent as 0xA0.
    push(static_cast<uint8_t>(s.address << 1));  // R/W clear: a write
    for (uint8_t byte : s.bytes) push(byte);

    int64_t q = 4 * kIdleBits;
    line.set(q, sda, false);  // start: SDA falls while SCL is high
    // SCL stays high for two more quarters after the start, until the first bit pulls it low.
    q += 2;
    for (bool bit : bits) {
        // SCL is low for the first two quarters and high for the last two. SDA may move only at q
        // + 1, since a change while SCL is high would read as a start or stop.
        line.set(q, scl, false);
        line.set(q + 1, sda, bit);
        line.set(q + 2, scl, true);
        q += 4;
    }
    line.set(q, scl, false);
    // SDA must be low before SCL rises, or there would be no rising edge left to form the stop.
    line.set(q + 1, sda, false);
    line.set(q + 2, scl, true);
    line.set(q + 3, sda, true);  // stop: SDA rises while SCL is high
    return q + 4;
}

}  // namespace

uint32_t SignalSpec::mask() const {
    uint32_t m = 0;
    // Relies on channels being 0 to 31, which addChannel ensures.
    for (int c : channels) m |= 1u << c;
    return m;
}

// Gives nullopt for an unknown escape, a lone backslash at the end or an incomplete hex pair,
// rather than passing them through. Hex escapes take exactly two digits: \x41 gives one byte,
// 0x41.
std::optional<std::vector<uint8_t>> unescapeText(std::string_view text) {
    std::vector<uint8_t> out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out.push_back(static_cast<uint8_t>(text[i]));
            continue;
        }
        if (++i == text.size()) return std::nullopt;
        switch (text[i]) {
            case ',':
            case '\\':
                out.push_back(static_cast<uint8_t>(text[i]));
                break;
            case 'n':
                out.push_back('\n');
                break;
            case 'r':
                out.push_back('\r');
                break;
            case 't':
                out.push_back('\t');
                break;
            case 'x': {
                // A missing digit becomes -1, the same as an invalid one, so one test covers both.
                const int high = i + 1 < text.size() ? hexDigit(text[i + 1]) : -1;
                const int low = i + 2 < text.size() ? hexDigit(text[i + 2]) : -1;
                if (high < 0 || low < 0) return std::nullopt;
                out.push_back(static_cast<uint8_t>(high << 4 | low));
                // Moves to the second digit; the loop's own increment then steps past it.
                i += 2;
                break;
            }
            default:
                return std::nullopt;
        }
    }
    return out;
}

std::optional<SignalSpec> parseSignal(SignalKind kind, std::string_view value) {
    SignalSpec spec;
    spec.kind = kind;
    switch (kind) {
        case SignalKind::Uart: {
            const auto f = splitFields(value, 3);
            if (f.size() != 3 || !addChannel(f[0], spec) || !setRate(f[1], spec)) return std::nullopt;
            auto text = unescapeText(f[2]);
            if (!text || text->empty() || text->size() > kMaxBytes) return std::nullopt;
            spec.bytes = std::move(*text);
            return spec;
        }
        case SignalKind::Spi: {
            // The limit is one more than the five fields wanted, so a surplus field shows up as a
            // size of 6 and is refused instead of joining the hex text. I2C does the same.
            const auto f = splitFields(value, 6);
            // The order of these calls fixes the positions spi reads: clock, MOSI, chip select.
            if (f.size() != 5 || !addChannel(f[0], spec) || !addChannel(f[1], spec) ||
                !addChannel(f[2], spec) || !setRate(f[3], spec) || !setHexBytes(f[4], spec))
                return std::nullopt;
            return spec;
        }
        case SignalKind::I2c: {
            const auto f = splitFields(value, 6);
            // The order is SCL, SDA, rate, address, bytes; the address is checked separately
            // below.
            if (f.size() != 5 || !addChannel(f[0], spec) || !addChannel(f[1], spec) || !setRate(f[2], spec) ||
                !setHexBytes(f[4], spec))
                return std::nullopt;
            const auto address = parseNumber(f[3]);
            // Only seven bits are left beside the R/W bit.
            if (!address || *address > 0x7F) return std::nullopt;
            spec.address = static_cast<uint8_t>(*address);
            return spec;
        }
    }
    return std::nullopt;
}

Waveform::Waveform(const SignalSpec& spec) : mask_(spec.mask()) {
    const std::size_t lines = spec.kind == SignalKind::Uart ? 1 : spec.kind == SignalKind::Spi ? 3 : 2;
    if (spec.rate == 0 || spec.rate > kMaxSignalRate || spec.channels.size() != lines) {
        mask_ = 0;  // not a signal that parseSignal gives: drive nothing
        return;
    }
    // Idle levels: a UART line and both I2C lines high, SPI chip select high (deselected).
    const uint32_t idle = spec.kind == SignalKind::Spi ? 1u << spec.channels[2] : mask_;
    // Must match the unit each protocol function counts in: bits, half periods or quarter periods.
    // I2C at 100,000 bits per second gets 400,000 ticks per second, 2,500 ns each.
    const int ticksPerBit = spec.kind == SignalKind::Uart ? 1 : spec.kind == SignalKind::Spi ? 2 : 4;
    Timeline line(spec.rate, ticksPerBit, idle);
    const int64_t end = spec.kind == SignalKind::Uart  ? uart(spec, line)
                        : spec.kind == SignalKind::Spi ? spi(spec, line)
                                                       : i2c(spec, line);
    period_ = line.at(end);
    times_ = std::move(line.times());
    levels_ = std::move(line.levels());
}

uint32_t Waveform::levelAt(Nanos t) const {
    int64_t r = t.count() % period_;
    // The remainder of a negative time is negative, so -1 ns becomes the last nanosecond of the
    // period.
    if (r < 0) r += period_;
    // Finds the first change after r; the entry before it is in force. With changes at 0, 500 and
    // 900, r = 500 picks the one at 500. The entry at time 0 means there is always one before.
    const auto next = std::upper_bound(times_.begin(), times_.end(), r);
    return levels_[static_cast<std::size_t>(next - times_.begin()) - 1];
}

InputSources::InputSources(const std::vector<SignalSpec>& specs) {
    for (const SignalSpec& spec : specs) {
        waves_.emplace_back(spec);
        mask_ |= waves_.back().mask();
    }
}

uint32_t InputSources::apply(uint32_t base, Nanos t) const {
    // Clears the driven channels first, so the base input shows only on channels no waveform uses.
    uint32_t level = base & ~mask_;
    for (const Waveform& w : waves_) level |= w.levelAt(t);
    return level;
}

InputSource signalSource(const SignalSpec& spec) {
    // The waveform is moved into the function by value, so the returned source does not depend on
    // spec staying alive.
    return [wave = Waveform(spec)](Nanos t) { return wave.levelAt(t); };
}

}  // namespace vantix::virt
