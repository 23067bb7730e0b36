// SPDX-License-Identifier: MIT
// VCD and CSV: the two text formats, written sample by sample through a buffered sink.
#include <algorithm>
#include <charconv>
#include <string>
#include <vector>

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

template <class Samples>
void vcdBody(Sink& sink, const View& view, const Samples& samples) {
    // Identifiers '!' .. '@', one printable character per channel.
    auto id = [](int c) { return static_cast<char>('!' + c); };
    std::string head = "$version vantix $end\n";
    if (!view.time.known()) head += "$comment sample rate unknown: one time unit per sample $end\n";
    head += "$timescale ";
    head += view.time.unitText();
    head += " $end\n$scope module vantix $end\n";
    for (int c = 0; c < view.channels; ++c) {
        head += "$var wire 1 ";
        head += id(c);
        head += ' ';
        head += vcdReference(view.names[c]);
        head += " $end\n";
    }
    head += "$upscope $end\n$enddefinitions $end\n#";
    appendNumber(head, view.time.ticks(view.first));
    head += "\n$dumpvars\n";
    uint32_t previous = samples.word(0);
    for (int c = 0; c < view.channels; ++c) {
        head += (previous >> c & 1) ? '1' : '0';
        head += id(c);
        head += '\n';
    }
    head += "$end\n";
    sink.put(head);

    std::string line;
    std::vector<uint32_t> words(kWordBlock);
    for (int64_t block = 1; block < view.count; block += kWordBlock) {
        const int n = static_cast<int>(std::min<int64_t>(kWordBlock, view.count - block));
        samples.words(block, n, words.data());
        for (int k = 0; k < n; ++k) {
            const uint32_t word = words[k];
            const uint32_t changed = word ^ previous;
            if (changed == 0) continue;
            line.assign(1, '#');
            appendNumber(line, view.time.ticks(view.first + block + k));
            line.push_back('\n');
            for (int c = 0; c < view.channels; ++c) {
                if (!(changed >> c & 1)) continue;
                line.push_back((word >> c & 1) ? '1' : '0');
                line.push_back(id(c));
                line.push_back('\n');
            }
            sink.put(line);
            previous = word;
        }
    }
    line.assign(1, '#');
    appendNumber(line, view.time.ticks(view.first + view.count));
    line.push_back('\n');
    sink.put(line);
}

template <class Samples>
void csvBody(Sink& sink, const View& view, const Samples& samples) {
    const bool timed = view.time.known();
    std::string line = timed ? "time" : "sample";
    for (const auto& name : view.names) {
        line += ',';
        line += csvField(name);
    }
    line += '\n';
    sink.put(line);
    // Seconds with at least nine decimals, exact on an exact axis; a rate that is not known gives
    // the sample number instead.
    const int exponent = view.time.exponent();
    const int digits = exponent < -9 ? -exponent : 9;
    const uint64_t scale = power10(digits + exponent);
    const uint64_t step = view.time.ticksPerSample() * scale;
    const bool exact = view.time.exact();
    std::vector<uint32_t> words(kWordBlock);
    // A row: up to 20 digits, a point and 15 decimals, two characters per channel, the line end.
    char row[40 + 2 * VANTIX_CHANNELS];
    for (int64_t block = 0; block < view.count; block += kWordBlock) {
        const int count = static_cast<int>(std::min<int64_t>(kWordBlock, view.count - block));
        samples.words(block, count, words.data());
        for (int k = 0; k < count; ++k) {
            const int64_t n = view.first + block + k;
            char* p = row;
            if (!timed) {
                p = putNumber(p, static_cast<uint64_t>(n));
            } else {
                const uint64_t time = exact ? static_cast<uint64_t>(n) * step : view.time.ticks(n) * scale;
                p = digits == 9 ? putDecimal<9>(p, time) : putDecimal(p, time, digits);
            }
            for (int c = 0; c < view.channels; ++c) {
                *p++ = ',';
                *p++ = static_cast<char>('0' + (words[k] >> c & 1));
            }
            *p++ = '\n';
            sink.put(std::string_view(row, static_cast<std::size_t>(p - row)));
        }
    }
}

}  // namespace

std::string writeVcd(Sink& sink, const View& view) {
    view.visit([&](const auto& samples) { vcdBody(sink, view, samples); });
    return {};
}

std::string writeCsv(Sink& sink, const View& view) {
    view.visit([&](const auto& samples) { csvBody(sink, view, samples); });
    return {};
}

}  // namespace vantix::exporter::detail
