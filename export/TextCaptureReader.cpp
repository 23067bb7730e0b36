// SPDX-License-Identifier: MIT
#include "export/TextCaptureReader.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <numeric>
#include <vector>

#include "export/SigrokSessionReader.h"

namespace vantix::exporter {
namespace {

// No text capture this reads holds more samples than a session does (2^32).
constexpr uint64_t kMaxSamples = uint64_t{1} << 32;

std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t at = 0;
    while (true) {
        at = text.find_first_not_of(" \t\r\n", at);
        if (at == std::string_view::npos) return out;
        const std::size_t end = std::min(text.find_first_of(" \t\r\n", at), text.size());
        out.push_back(text.substr(at, end - at));
        at = end;
    }
}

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

struct Change {
    uint64_t time;
    int channel;
    bool high;
};

}  // namespace

std::optional<capture::LogicCapture> parseVcd(std::string_view text, std::string& error) {
    auto fail = [&error](std::string reason) {
        error = "VCD: " + std::move(reason);
        return std::nullopt;
    };
    const auto tokens = words(text);
    std::map<std::string, int, std::less<>> ids;  // identifier code -> channel
    capture::LogicCapture out;
    uint64_t unitFs = 1'000'000;  // 1 ns when no timescale is given
    uint64_t commentRate = 0;
    std::size_t i = 0;
    // The text of a $keyword ... $end section, tokens joined by spaces.
    auto section = [&]() {
        std::string body;
        for (++i; i < tokens.size() && tokens[i] != "$end"; ++i)
            body += (body.empty() ? "" : " ") + std::string(tokens[i]);
        ++i;
        return body;
    };
    while (i < tokens.size() && tokens[i] != "$enddefinitions") {
        const std::string_view token = tokens[i];
        if (token == "$timescale") {
            const auto fs = timescaleFs(section());
            if (!fs || *fs == 0) return fail("a timescale that is not 1, 10 or 100 s, ms, us, ns, ps or fs");
            unitFs = *fs;
        } else if (token == "$var") {
            const std::string body = section();
            const auto parts = words(body);
            if (parts.size() < 4) return fail("a $var without a width, code and name");
            if (parts[1] != "1")
                return fail(std::string(parts[3]) + " is " + std::string(parts[1]) +
                            " bits wide: only one-bit wires are read");
            if (ids.contains(parts[2])) continue;  // another name for a wire already read
            if (out.channels == capture::kMaxLogicChannels)
                return fail("more than " + std::to_string(capture::kMaxLogicChannels) + " wires");
            ids.emplace(std::string(parts[2]), out.channels++);
            std::string name(parts[3]);
            for (std::size_t p = 4; p < parts.size(); ++p) name += parts[p];  // "data [3]"
            out.names.push_back(name);
        } else if (token == "$comment") {
            // sigrok-cli says its rate here: "Acquisition with 2/13 channels at 200 kHz".
            const std::string body = section();
            if (const auto at = body.rfind(" at "); at != std::string::npos)
                commentRate = parseSampleRate(body.substr(at + 4)).value_or(0);
        } else if (token.starts_with("$")) {
            section();
        } else {
            return fail("'" + std::string(token.substr(0, 40)) + "' before $enddefinitions");
        }
    }
    if (i == tokens.size()) return fail("no $enddefinitions: not a VCD");
    if (out.channels == 0) return fail("no wires");
    std::vector<Change> changes;
    uint64_t time = 0;
    uint64_t period = 0;  // gcd of the times, in units of the timescale
    bool changedAtLast = true;
    for (++i; i < tokens.size(); ++i) {
        const std::string_view token = tokens[i];
        if (token.starts_with("#")) {
            const auto t = number(token.substr(1));
            if (!t || *t < time)
                return fail("a time that is not a number at or after the one before: " +
                            std::string(token.substr(0, 40)));
            time = *t;
            period = std::gcd(period, time);
            changedAtLast = false;
        } else if (token[0] == '0' || token[0] == '1' || token[0] == 'x' || token[0] == 'X' ||
                   token[0] == 'z' || token[0] == 'Z') {
            const auto it = ids.find(token.substr(1));
            if (it == ids.end())
                return fail("a change of an undeclared wire '" + std::string(token.substr(1, 40)) + "'");
            changes.push_back({time, it->second, token[0] == '1'});
            changedAtLast = true;
        } else if (token[0] == 'b' || token[0] == 'B' || token[0] == 'r' || token[0] == 'R') {
            ++i;  // a vector or real value: none of the wires read
        } else if (!token.starts_with("$")) {
            return fail("'" + std::string(token.substr(0, 40)) + "' is not a value change");
        }
    }
    // The last time marks the end of the capture, unless values change at it.
    const uint64_t end = changedAtLast ? time + std::max<uint64_t>(period, 1) : time;
    if (commentRate > 0 && unitFs * std::max<uint64_t>(period, 1) >= 1'000'000'000'000'000 / commentRate) {
        const uint64_t fs = 1'000'000'000'000'000 / commentRate;
        if (fs % unitFs == 0 && (period == 0 || period % (fs / unitFs) == 0)) period = fs / unitFs;
    }
    if (period == 0) period = std::max<uint64_t>(end, 1);
    const uint64_t samples = std::max<uint64_t>(end / period, 1);
    if (samples > kMaxSamples) return fail(std::to_string(samples) + " samples are more than 2^32");
    out.unitSize = capture::unitSizeFor(out.channels);
    out.sampleCount = static_cast<int64_t>(samples);
    const double rate = 1e15 / static_cast<double>(unitFs * period);
    out.sampleRateHz = rate >= 1 ? static_cast<uint64_t>(std::llround(rate)) : 0;
    out.data.assign(samples * static_cast<uint64_t>(out.unitSize), 0);
    uint64_t word = 0;
    std::size_t next = 0;
    for (uint64_t s = 0; s < samples; ++s) {
        for (; next < changes.size() && changes[next].time <= s * period; ++next) {
            const uint64_t bit = uint64_t{1} << changes[next].channel;
            word = changes[next].high ? word | bit : word & ~bit;
        }
        uint8_t* at = out.data.data() + s * static_cast<uint64_t>(out.unitSize);
        for (int b = 0; b < out.unitSize; ++b) at[b] = static_cast<uint8_t>(word >> (8 * b));
    }
    return out;
}

std::optional<capture::LogicCapture> parseCsv(std::string_view text, std::string& error) {
    auto fail = [&error](std::string reason) {
        error = "CSV: " + std::move(reason);
        return std::nullopt;
    };
    auto split = [](std::string_view line) {
        std::vector<std::string> fields;
        std::size_t at = 0;
        while (true) {
            const std::size_t comma = line.find(',', at);
            std::string field(
                line.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at));
            field.erase(0, field.find_first_not_of(" \t\r"));
            field.erase(field.find_last_not_of(" \t\r") + 1);
            fields.push_back(std::move(field));
            if (comma == std::string_view::npos) return fields;
            at = comma + 1;
        }
    };
    capture::LogicCapture out;
    std::vector<std::string> commentNames;
    std::vector<int> columns;  // the logic columns, in order
    bool timed = false;
    bool header = false;
    double firstTime = 0;
    std::vector<uint8_t>& data = out.data;
    std::size_t row = 0;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(at, end - at);
        at = end + 1;
        ++row;
        if (line.find_first_not_of(" \t\r") == std::string_view::npos) continue;
        if (line.starts_with(";")) {
            // sigrok-cli: "; Channels (2/8): D0, D2" and "; Samplerate: 1 MHz".
            if (line.starts_with("; Channels") && line.find(": ") != std::string_view::npos)
                commentNames = split(line.substr(line.find(": ") + 2));
            if (line.starts_with("; Samplerate: "))
                out.sampleRateHz = parseSampleRate(std::string(line.substr(14))).value_or(0);
            continue;
        }
        const auto fields = split(line);
        if (!header) {
            header = true;
            timed = fields[0] == "time" || fields[0] == "Time";
            for (std::size_t c = timed ? 1 : 0; c < fields.size(); ++c) {
                // sigrok-cli's second header names each column's kind; its names came in a comment.
                if (fields[c] == "logic") {
                    columns.push_back(static_cast<int>(c));
                    out.names.push_back(c < commentNames.size() ? commentNames[c] : "");
                } else if (commentNames.empty()) {
                    columns.push_back(static_cast<int>(c));
                    out.names.push_back(fields[c]);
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
            char* stop = nullptr;
            const double t = std::strtod(fields[0].c_str(), &stop);
            if (stop == fields[0].c_str())
                return fail("line " + std::to_string(row) + ": no time in '" + fields[0] + "'");
            if (out.sampleCount == 0)
                firstTime = t;
            else if (t > firstTime)
                out.sampleRateHz = static_cast<uint64_t>(std::llround(1.0 / (t - firstTime)));
        }
        if (static_cast<uint64_t>(out.sampleCount) >= kMaxSamples) return fail("more than 2^32 rows");
        uint64_t word = 0;
        for (std::size_t c = 0; c < columns.size(); ++c) {
            const std::size_t column = static_cast<std::size_t>(columns[c]);
            if (column >= fields.size() || (fields[column] != "0" && fields[column] != "1")) {
                return fail("line " + std::to_string(row) + ": column " + std::to_string(column + 1) +
                            " is not 0 or 1");
            }
            if (fields[column] == "1") word |= uint64_t{1} << c;
        }
        for (int b = 0; b < out.unitSize; ++b) data.push_back(static_cast<uint8_t>(word >> (8 * b)));
        ++out.sampleCount;
    }
    if (!header) return fail("no header row");
    for (int c = 0; c < out.channels; ++c) out.names[c] = capture::channelName(out.names, c);
    return out;
}

std::optional<capture::LogicCapture> parseTextCapture(std::string_view text, std::string& error) {
    const auto first = text.find_first_not_of(" \t\r\n");
    return first != std::string_view::npos && text[first] == '$' ? parseVcd(text, error)
                                                                 : parseCsv(text, error);
}

bool isTextCapture(std::string_view head, std::string_view path) {
    return head.starts_with("$") || head.starts_with(";") || head.starts_with("time,") ||
           path.ends_with(".vcd") || path.ends_with(".csv");
}

}  // namespace vantix::exporter
