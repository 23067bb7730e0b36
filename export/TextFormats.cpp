// VCD and CSV: the two text formats, written sample by sample through a buffered sink.
#include <string>

#include "ExportDetail.h"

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

// value / 10^digits with all its decimals: exact for any whole number of the unit.
void appendDecimal(std::string& out, uint64_t value, int digits, uint64_t scale) {
    appendNumber(out, value / scale);
    out.push_back('.');
    uint64_t fraction = value % scale;
    char text[20];
    for (int i = digits - 1; i >= 0; --i) {
        text[i] = static_cast<char>('0' + fraction % 10);
        fraction /= 10;
    }
    out.append(text, static_cast<std::size_t>(digits));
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
        head += " " + vcdReference(view.names[c]) + " $end\n";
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
    for (int64_t i = 1; i < view.count; ++i) {
        const uint32_t word = samples.word(i);
        const uint32_t changed = word ^ previous;
        if (changed == 0) continue;
        line.assign(1, '#');
        appendNumber(line, view.time.ticks(view.first + i));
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
    line.assign(1, '#');
    appendNumber(line, view.time.ticks(view.first + view.count));
    line.push_back('\n');
    sink.put(line);
}

template <class Samples>
void csvBody(Sink& sink, const View& view, const Samples& samples) {
    const bool timed = view.time.known();
    std::string line = timed ? "time" : "sample";
    for (const auto& name : view.names) line += "," + csvField(name);
    line += '\n';
    sink.put(line);
    // Seconds with at least nine decimals, exact on an exact axis; a rate that is not known gives
    // the sample number instead.
    const int exponent = view.time.exponent();
    const int digits = exponent < -9 ? -exponent : 9;
    const uint64_t scale = power10(digits + exponent);
    const uint64_t one = power10(digits);
    const uint64_t step = view.time.ticksPerSample() * scale;
    const bool exact = view.time.exact();
    for (int64_t i = 0; i < view.count; ++i) {
        line.clear();
        const int64_t n = view.first + i;
        if (!timed) {
            appendNumber(line, static_cast<uint64_t>(n));
        } else {
            appendDecimal(line, exact ? static_cast<uint64_t>(n) * step : view.time.ticks(n) * scale, digits,
                          one);
        }
        for (int c = 0; c < view.channels; ++c) {
            line.push_back(',');
            line.push_back(samples.high(c, i) ? '1' : '0');
        }
        line.push_back('\n');
        sink.put(line);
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
