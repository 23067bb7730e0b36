// SPDX-License-Identifier: MIT
// VCD and CSV, the two text formats, and the raw samples: written block by block through a
// buffered sink.
#include <algorithm>
#include <charconv>
#include <memory>
#include <string>

#include "export/ExportDetail.h"

namespace vantix::exporter::detail {
namespace {

// VCD references end at white space; keep a name one token.
std::string vcdReference(std::string name) {
    for (char& c : name) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') c = '_';
    }
    return name;
}

std::string csvField(const std::string& name) {
    if (name.find_first_of(",\"\n\r") == std::string::npos) return name;
    std::string quoted = "\"";
    for (char c : name) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

uint64_t power10(int n) {
    uint64_t p = 1;
    while (n-- > 0) p *= 10;
    return p;
}

// Decimal digits of value at p; returns the end.
char* putNumber(char* p, uint64_t value) {
    return std::to_chars(p, p + kMaxDigits, value).ptr;
}

// value / 10^digits with all its decimals: exact for any whole number of the unit. Nine digits
// (nanoseconds, every interval of the instrument) divide by a constant, which is much faster.
template <int kDigits = 0>
char* putDecimal(char* p, uint64_t value, int digits = kDigits) {
    const uint64_t scale = kDigits == 9 ? 1'000'000'000 : power10(digits);
    p = putNumber(p, value / scale);
    *p++ = '.';
    uint64_t fraction = value % scale;
    for (int i = digits - 1; i >= 0; --i) {
        p[i] = static_cast<char>('0' + fraction % 10);
        fraction /= 10;
    }
    return p + digits;
}

// Identifiers '!' .. '`', one printable character per channel.
char vcdId(int c) {
    return static_cast<char>('!' + c);
}

// The header waits for the first sample, whose levels $dumpvars gives; after it only changes,
// each against the last sample written, whichever block it came in.
class VcdBody : public Body {
public:
    VcdBody(Sink& sink, const View& view) : sink_(sink), view_(view) {}

    void add(const uint64_t* words, int n) override {
        int k = 0;
        if (done_ == 0 && n > 0) {
            start(words[0]);
            k = 1;
        }
        for (; k < n; ++k) {
            const uint64_t word = words[k];
            const uint64_t changed = word ^ previous_;
            if (changed == 0) continue;
            line_.assign(1, '#');
            appendNumber(line_, view_.time.ticks(view_.first + done_ + k));
            line_.push_back('\n');
            for (int c = 0; c < view_.channels; ++c) {
                if (!(changed >> c & 1)) continue;
                line_.push_back((word >> c & 1) ? '1' : '0');
                line_.push_back(vcdId(c));
                line_.push_back('\n');
            }
            sink_.put(line_);
            previous_ = word;
        }
        done_ += n;
    }

    std::string finish() override {
        line_.assign(1, '#');
        appendNumber(line_, view_.time.ticks(view_.first + done_));
        line_.push_back('\n');
        sink_.put(line_);
        return {};
    }

private:
    void start(uint64_t first) {
        std::string head = "$version vantix $end\n";
        if (!view_.time.known()) head += "$comment sample rate unknown: one time unit per sample $end\n";
        head += "$timescale ";
        head += view_.time.unitText();
        head += " $end\n";
        if (view_.timeZero > 0) {
            head += "$comment the trigger is sample ";
            appendNumber(head, static_cast<uint64_t>(view_.timeZero));
            head += " $end\n$timezero -";
            appendNumber(head, view_.time.ticks(view_.timeZero));
            head += " $end\n";
        }
        head += "$scope module vantix $end\n";
        for (int c = 0; c < view_.channels; ++c) {
            head += "$var wire 1 ";
            head += vcdId(c);
            head += ' ';
            head += vcdReference(view_.names[c]);
            head += " $end\n";
        }
        head += "$upscope $end\n$enddefinitions $end\n#";
        appendNumber(head, view_.time.ticks(view_.first));
        head += "\n$dumpvars\n";
        for (int c = 0; c < view_.channels; ++c) {
            head += (first >> c & 1) ? '1' : '0';
            head += vcdId(c);
            head += '\n';
        }
        head += "$end\n";
        sink_.put(head);
        previous_ = first;
    }

    Sink& sink_;
    const View view_;
    int64_t done_ = 0;  // samples of the range written
    uint64_t previous_ = 0;
    std::string line_;
};

// Seconds with at least nine decimals, exact on an exact axis; a rate that is not known gives the
// sample number instead.
class CsvBody : public Body {
public:
    CsvBody(Sink& sink, const View& view) : sink_(sink), view_(view) {
        const int exponent = view.time.exponent();
        digits_ = exponent < -9 ? -exponent : 9;
        scale_ = power10(digits_ + exponent);
        step_ = view.time.ticksPerSample() * scale_;
        std::string line = view.time.known() ? "time" : "sample";
        for (const auto& name : view.names) {
            line += ',';
            line += csvField(name);
        }
        line += '\n';
        sink.put(line);
    }

    void add(const uint64_t* words, int n) override {
        const bool timed = view_.time.known();
        const bool exact = view_.time.exact();
        // A row: up to 20 digits, a point and 15 decimals, two characters per channel, the line end.
        char row[40 + 2 * capture::kMaxLogicChannels];
        for (int k = 0; k < n; ++k) {
            int64_t i = view_.first + done_ + k - view_.timeZero;
            char* p = row;
            if (i < 0) {
                *p++ = '-';
                i = -i;
            }
            if (!timed) {
                p = putNumber(p, static_cast<uint64_t>(i));
            } else {
                const uint64_t time = exact ? static_cast<uint64_t>(i) * step_ : view_.time.ticks(i) * scale_;
                p = digits_ == 9 ? putDecimal<9>(p, time) : putDecimal(p, time, digits_);
            }
            for (int c = 0; c < view_.channels; ++c) {
                *p++ = ',';
                *p++ = static_cast<char>('0' + (words[k] >> c & 1));
            }
            *p++ = '\n';
            sink_.put(std::string_view(row, static_cast<std::size_t>(p - row)));
        }
        done_ += n;
    }

    std::string finish() override { return {}; }

private:
    Sink& sink_;
    const View view_;
    int64_t done_ = 0;
    int digits_ = 9;
    uint64_t scale_ = 1;
    uint64_t step_ = 1;
};

// Every sample in the file's unit size, nothing else.
class BinaryBody : public Body {
public:
    BinaryBody(Sink& sink, const View& view) : sink_(sink), unit_(fileUnitSize(view.channels)) {}

    void add(const uint64_t* words, int n) override {
        bytes_.resize(static_cast<std::size_t>(n) * static_cast<std::size_t>(unit_));
        packWords(words, n, unit_, bytes_.data());
        sink_.put(bytes_);
    }

    std::string finish() override { return {}; }

private:
    Sink& sink_;
    int unit_;
    std::string bytes_;
};

}  // namespace

std::unique_ptr<Body> vcdBody(Sink& sink, const View& view) {
    return std::make_unique<VcdBody>(sink, view);
}

std::unique_ptr<Body> csvBody(Sink& sink, const View& view) {
    return std::make_unique<CsvBody>(sink, view);
}

std::unique_ptr<Body> binaryBody(Sink& sink, const View& view) {
    return std::make_unique<BinaryBody>(sink, view);
}

}  // namespace vantix::exporter::detail
