// SPDX-License-Identifier: MIT
// What every writer works from: a checked range of a capture, its time axis, its channel names,
// and a buffered output that remembers its first failure.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "capture/LogicCapture.h"
#include "export/CaptureExport.h"

namespace vantix::exporter::detail {

// A CaptureBuffer slot: one byte per sample and channel.
struct SlotSource {
    SlotSamples samples;
    int channels;
    int64_t first;

    bool high(int channel, int64_t i) const { return samples[channel][first + i] != 0; }
    // Every channel's level at sample i of the range, channel k in bit k.
    uint64_t word(int64_t i) const {
        uint64_t w = 0;
        for (int c = 0; c < channels; ++c) w |= uint64_t{samples[c][first + i] != 0} << c;
        return w;
    }
    // word(i) .. word(i + n - 1), a channel row at a time (the loop the compiler vectorises).
    void words(int64_t i, int n, uint64_t* out) const {
        for (int k = 0; k < n; ++k) out[k] = 0;
        for (int c = 0; c < channels; ++c) {
            const uint8_t* row = samples[c] + first + i;
            for (int k = 0; k < n; ++k) out[k] |= uint64_t{row[k] != 0} << c;
        }
    }
};

// Packed samples: unitSize bytes per sample, little-endian, channel k in bit k.
struct PackedSource {
    const uint8_t* data;
    int unitSize;
    uint64_t mask;  // the capture's channels; bits above them are ignored
    int64_t first;

    // The mask of a capture of this many channels (1..64).
    static uint64_t maskOf(int channels) { return ~uint64_t{0} >> (64 - channels); }

    bool high(int channel, int64_t i) const {
        return (data[(first + i) * unitSize + channel / 8] >> (channel % 8) & 1) != 0;
    }
    uint64_t word(int64_t i) const {
        const uint8_t* p = data + (first + i) * unitSize;
        uint64_t w = p[0];
        for (int b = 1; b < unitSize; ++b) w |= uint64_t{p[b]} << (8 * b);
        return w & mask;
    }
    void words(int64_t i, int n, uint64_t* out) const {
        const uint8_t* p = data + (first + i) * unitSize;
        // One loop per unit size, each one the compiler vectorises.
        switch (unitSize) {
            case 1:
                for (int k = 0; k < n; ++k) out[k] = p[k] & mask;
                return;
            case 2:
                for (int k = 0; k < n; ++k) out[k] = (p[2 * k] | uint64_t{p[2 * k + 1]} << 8) & mask;
                return;
            case 4:
                for (int k = 0; k < n; ++k) {
                    out[k] = (p[4 * k] | uint64_t{p[4 * k + 1]} << 8 | uint64_t{p[4 * k + 2]} << 16 |
                              uint64_t{p[4 * k + 3]} << 24) &
                             mask;
                }
                return;
            case 8:
                for (int k = 0; k < n; ++k) {
                    uint64_t w = 0;
                    for (int b = 0; b < 8; ++b) w |= uint64_t{p[8 * k + b]} << (8 * b);
                    out[k] = w & mask;
                }
                return;
            default:
                for (int k = 0; k < n; ++k) out[k] = word(i + k);
        }
    }
};

// Words are taken from a source this many at a time.
inline constexpr int kWordBlock = 4096;

// When each sample was taken, in ticks of a VCD time unit (1, 10 or 100 s, ms, us, ns, ps or fs).
// The unit is the coarsest that divides the period; a period no such unit divides (a rate such as
// 3 MHz) gets a unit of at most a thousandth of it and times rounded to the nearest tick.
class TimeAxis {
public:
    static TimeAxis unknown() { return TimeAxis(0, 0); }
    static TimeAxis fromPeriodNs(int64_t ns) { return TimeAxis(static_cast<uint64_t>(ns), 1'000'000'000); }
    static TimeAxis fromRateHz(uint64_t hz) { return TimeAxis(1, hz); }

    bool known() const { return den_ != 0; }
    bool exact() const { return exact_; }
    // The unit is 10^exponent s.
    int exponent() const { return exponent_; }
    // "1 ns", "10 us", "100 ps"; "1 s" for an unknown rate (then one tick per sample).
    std::string unitText() const;
    // Ticks per sample when exact.
    uint64_t ticksPerSample() const { return ticksPerSample_; }
    // Time of sample i in ticks; i itself when the rate is unknown.
    uint64_t ticks(int64_t i) const {
        return exact_ ? static_cast<uint64_t>(i) * ticksPerSample_ : roundedTicks(i);
    }
    // True when ticks(i) and ticks(i) scaled to nanoseconds or finer fit in 64 bits.
    bool fits(int64_t i) const;
    // "200 MHz", "333333333 Hz": the rate as sigrok writes rates.
    std::string rateText() const;
    // "5 ns", "1 us", "25 ms", "41.666667 ns": one sample period.
    std::string periodText() const;

private:
    TimeAxis(uint64_t num, uint64_t den);
    uint64_t roundedTicks(int64_t i) const;

    uint64_t num_, den_;  // the period, num/den seconds (reduced)
    int exponent_ = 0;
    bool exact_ = true;
    uint64_t ticksPerSample_ = 1;
};

struct View {
    int channels;
    int64_t first;  // first sample written
    int64_t count;  // samples written per channel
    TimeAxis time;
    std::vector<std::string> names;  // one per channel, never empty
    SlotSamples slot;                // or, when null, packed samples
    const uint8_t* packed;           // both null while the samples are streamed
    int unitSize;
    int64_t timeZero = 0;  // the sample at time 0

    // Call f with the capture's sample source; each writer's loop is compiled once per kind.
    template <class F>
    decltype(auto) visit(F&& f) const {
        if (slot != nullptr) return f(SlotSource{slot, channels, first});
        return f(PackedSource{packed, unitSize, PackedSource::maskOf(channels), first});
    }
};

// Check a capture and a range; the reason is set and nullopt returned when they are unusable.
// A streamed capture (streamed true) brings its samples later: its header alone is checked.
std::optional<View> makeView(const Capture& capture, Range range, std::string* reason, bool streamed = false);

// Where a writer's bytes go, through a large buffer. After the first failed write nothing more is
// written and reason() says why.
class Sink {
public:
    explicit Sink(std::string name);
    virtual ~Sink() = default;
    Sink(const Sink&) = delete;
    Sink& operator=(const Sink&) = delete;

    void put(std::string_view text) {
        buffer_.append(text);
        if (buffer_.size() >= kFlushBytes) flush();
    }
    // Bytes too large to buffer usefully go straight out, after what is buffered.
    void putLarge(std::string_view bytes);
    // Hand the buffered bytes on; false once any write has failed.
    bool flush();
    bool failed() const { return !error_.empty(); }
    // "cannot write NAME: why", empty while every write succeeded.
    std::string reason() const;

protected:
    // Write every byte; empty on success, else why not.
    virtual std::string writeOut(std::string_view bytes) = 0;
    void fail(std::string why) {
        if (error_.empty()) error_ = std::move(why);
    }
    const std::string& name() const { return name_; }

private:
    static constexpr std::size_t kFlushBytes = 1 << 20;
    std::string name_;
    std::string buffer_;
    std::string error_;
};

// An open descriptor the sink does not own.
class FdSink : public Sink {
public:
    FdSink(int fd, std::string name) : Sink(std::move(name)), fd_(fd) {}

protected:
    std::string writeOut(std::string_view bytes) override;
    int fd_;
};

// A file at a path, written under a temporary name in its folder and renamed over the path by
// commit(); a device, pipe or terminal is written in place. Without commit() the temporary file
// is removed and the path left as it was. Where the file system allows, the file has no name until
// commit(), so that even a process killed while writing leaves nothing.
class SafeFile : public FdSink {
public:
    explicit SafeFile(const std::string& path);
    ~SafeFile() override;
    // Empty once open, else "cannot create PATH: why", or "cannot write PATH: folder F is not
    // writable: why" when the folder refuses the temporary file.
    const std::string& openError() const { return openError_; }
    // Flush, close and rename; empty on success, else the reason.
    std::string commit();

private:
    std::string openError_;
    std::string target_;  // the file replaced (a symbolic link's target)
    std::string stage_;   // the start of a temporary name beside it
    std::string temp_;    // empty when written in place, or while the file has no name
    bool unnamed_ = false;
};

// Decimal digits of a uint64_t at the most.
inline constexpr int kMaxDigits = 20;
// Append a non-negative integer in decimal.
void appendNumber(std::string& out, uint64_t value);

// A format written as the range's samples arrive: its start when made, then the samples in blocks
// of words (channel c in bit c), then its end. A whole capture and a streamed one go through the
// same body, so both give the same bytes whatever the blocks.
class Body {
public:
    virtual ~Body() = default;
    // The next n samples of the range.
    virtual void add(const uint64_t* words, int n) = 0;
    // After the range's last sample: the rest of the file; empty, or why it could not be made.
    virtual std::string finish() = 0;
};

// The body of a format that streams (Sigrok, Vcd, Csv, Binary); nullptr for the others.
std::unique_ptr<Body> makeBody(Format format, Sink& sink, const View& view);
// The view's own samples through the body, then its end; empty, or why not.
std::string writeBody(Body& body, const View& view);

// Bytes of each sample a session or binary file holds for this many channels: 1, 2, 4 or 8.
inline int fileUnitSize(int channels) {
    return capture::unitSizeFor(channels);
}

// n words as samples of unit bytes each (1, 2, 4 or 8), little-endian, into out.
inline void packWords(const uint64_t* words, int n, int unit, char* out) {
    switch (unit) {
        case 1:
            for (int k = 0; k < n; ++k) out[k] = static_cast<char>(words[k]);
            return;
        case 2:
            for (int k = 0; k < n; ++k) {
                out[2 * k] = static_cast<char>(words[k]);
                out[2 * k + 1] = static_cast<char>(words[k] >> 8);
            }
            return;
        case 4:
            for (int k = 0; k < n; ++k) {
                for (int b = 0; b < 4; ++b) out[4 * k + b] = static_cast<char>(words[k] >> (8 * b));
            }
            return;
        default:
            for (int k = 0; k < n; ++k) {
                for (int b = 0; b < 8; ++b) out[8 * k + b] = static_cast<char>(words[k] >> (8 * b));
            }
    }
}

std::unique_ptr<Body> sigrokBody(Sink& sink, const View& view);
std::unique_ptr<Body> vcdBody(Sink& sink, const View& view);
std::unique_ptr<Body> csvBody(Sink& sink, const View& view);
std::unique_ptr<Body> binaryBody(Sink& sink, const View& view);
// The formats that need every sample at once; empty, or why the format cannot hold the view.
std::string writePng(Sink& sink, const View& view);
std::string writeAsciiFile(Sink& sink, const Capture& capture, Range range);

}  // namespace vantix::exporter::detail
