// VCD and CSV: the two text formats, written sample by sample through a buffered file.
#include <string>

#include "ExportDetail.h"

namespace vantix::exporter::detail {
namespace {

// "5 ns", "2500 ns", "1 us", "25 ms": the VCD time unit equal to one sample period.
std::string timescale(int64_t ns) {
    if (ns % 1'000'000 == 0) return std::to_string(ns / 1'000'000) + " ms";
    if (ns % 1'000 == 0) return std::to_string(ns / 1'000) + " us";
    return std::to_string(ns) + " ns";
}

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

// Seconds with nine decimals, exact for any whole number of nanoseconds.
void appendSeconds(std::string& out, uint64_t ns) {
    appendNumber(out, ns / 1'000'000'000);
    out.push_back('.');
    uint64_t fraction = ns % 1'000'000'000;
    char digits[9];
    for (int i = 8; i >= 0; --i) {
        digits[i] = static_cast<char>('0' + fraction % 10);
        fraction /= 10;
    }
    out.append(digits, 9);
}

}  // namespace

std::string writeVcd(const std::string& path, const View& view) {
    OutFile file(path);
    if (!file.isOpen()) return file.finish();
    // Identifiers '!' .. '@', one printable character per channel.
    auto id = [](int c) { return static_cast<char>('!' + c); };
    std::string head = "$version vantix $end\n$timescale " + timescale(view.periodNs) + " $end\n";
    head += "$scope module vantix $end\n";
    for (int c = 0; c < view.channels; ++c) {
        head += "$var wire 1 ";
        head += id(c);
        head += ' ';
        head += vcdReference(view.names[c]);
        head += " $end\n";
    }
    head += "$upscope $end\n$enddefinitions $end\n#0\n$dumpvars\n";
    uint32_t previous = view.word(0);
    for (int c = 0; c < view.channels; ++c) {
        head += (previous >> c & 1) ? '1' : '0';
        head += id(c);
        head += '\n';
    }
    head += "$end\n";
    file.put(head);

    std::string line;
    for (int64_t i = 1; i < view.count; ++i) {
        const uint32_t word = view.word(i);
        const uint32_t changed = word ^ previous;
        if (changed == 0) continue;
        line.assign(1, '#');
        appendNumber(line, static_cast<uint64_t>(i));
        line.push_back('\n');
        for (int c = 0; c < view.channels; ++c) {
            if (!(changed >> c & 1)) continue;
            line.push_back((word >> c & 1) ? '1' : '0');
            line.push_back(id(c));
            line.push_back('\n');
        }
        file.put(line);
        previous = word;
    }
    line.assign(1, '#');
    appendNumber(line, static_cast<uint64_t>(view.count));
    line.push_back('\n');
    file.put(line);
    return file.finish();
}

std::string writeCsv(const std::string& path, const View& view) {
    OutFile file(path);
    if (!file.isOpen()) return file.finish();
    std::string line = "time";
    for (const auto& name : view.names) {
        line += ',';
        line += csvField(name);
    }
    line += '\n';
    file.put(line);
    for (int64_t i = 0; i < view.count; ++i) {
        line.clear();
        appendSeconds(line, static_cast<uint64_t>((view.first + i) * view.periodNs));
        for (int c = 0; c < view.channels; ++c) {
            line.push_back(',');
            line.push_back(view.high(c, i) ? '1' : '0');
        }
        line.push_back('\n');
        file.put(line);
    }
    return file.finish();
}

}  // namespace vantix::exporter::detail
