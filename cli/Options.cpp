// SPDX-License-Identifier: MIT
// Option parsing and the value parsers shared by the commands.
#include "cli/Options.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "capture/Capture.h"
#include "units/Units.h"

namespace vantix::cli {
namespace {

// Turns argument strings into option values in two stages. parseOptions walks the arguments
// against a command's table, finds the spec by long or short name and stores the raw text twice:
// in a map where the last value wins, and in an ordered list that keeps repeats. The value parsers
// then turn such text into numbers, times, channel names or sample ranges. Bad input comes back as
// nullopt, which leaves the reporting to the caller; parseOptions and parseChannelNames also fill
// in a reason.
const OptionSpec* findLong(std::span<const OptionSpec> specs, std::string_view name) {
    for (const auto& spec : specs) {
        if (spec.name == name) return &spec;
    }
    return nullptr;
}

const OptionSpec* findShort(std::span<const OptionSpec> specs, char c) {
    for (const auto& spec : specs) {
        // Options without a short form hold 0 here and are passed over.
        if (spec.shortName != 0 && spec.shortName == c) return &spec;
    }
    return nullptr;
}

std::string lower(std::string_view text) {
    std::string out(text);
    // std::tolower is undefined for negative values other than EOF, and a plain char may be
    // negative for bytes above 127, hence the unsigned char parameter.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Split "123unit" into the number and the unit.
std::optional<std::pair<int64_t, std::string>> numberAndUnit(std::string_view text) {
    // Digits alone are counted, so a leading sign leaves the number empty and parseInteger refuses
    // it. "5 S" gives 5 and "s"; "1.5s" gives 1 and ".5s", which parseDurationMs then rejects as a
    // unit.
    std::size_t digits = 0;
    while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) ++digits;
    const auto number = parseInteger(text.substr(0, digits));
    if (!number) return std::nullopt;
    std::string_view unit = text.substr(digits);
    while (!unit.empty() && unit.front() == ' ') unit.remove_prefix(1);
    return std::pair{*number, lower(unit)};
}

}  // namespace

std::optional<std::string> ParsedOptions::get(std::string_view name) const {
    // An absent option gives nullopt, while one given without a value gives "", so callers can
    // tell the two apart.
    const auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
}

std::vector<std::string> ParsedOptions::all(std::string_view name) const {
    std::vector<std::string> out;
    // Reads the ordered list because the map has kept just the last value of a repeated option.
    for (const auto& [option, value] : given) {
        if (option == name) out.push_back(value);
    }
    return out;
}

std::optional<ParsedOptions> parseOptions(std::span<const OptionSpec> specs,
                                          std::span<const std::string> args, std::string* error) {
    ParsedOptions parsed;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--") {
            // The + 1 skips the "--" itself; what follows is kept as it stands, so a file name may
            // start with a dash.
            parsed.positional.insert(parsed.positional.end(), args.begin() + static_cast<long>(i) + 1,
                                     args.end());
            break;
        }
        const OptionSpec* spec = nullptr;
        std::optional<std::string> inlineValue;
        std::string shown = arg;
        if (arg.starts_with("--")) {
            // The split is at the first '=', so "--signal=CH1=clock:1MHz" gives the name "signal"
            // and the value "CH1=clock:1MHz".
            const auto equals = arg.find('=');
            const std::string name =
                arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
            if (equals != std::string::npos) inlineValue = arg.substr(equals + 1);
            spec = findLong(specs, name);
            shown = "--" + name;
        } else if (arg.size() >= 2 && arg[0] == '-') {
            spec = findShort(specs, arg[1]);
            shown = arg.substr(0, 2);
            // "-vv": the rest of a bundle are more short options while they take no value.
            std::size_t at = 2;
            // Each pass records the current flag and looks up the next letter; the last option
            // found is left for the common code below. With -v a flag and -o taking a value,
            // "-vofile" records v, moves to o, stops, and leaves "file" as the inline value. An
            // unknown letter ends the loop with a null spec.
            while (spec != nullptr && spec->value == Value::None && at < arg.size()) {
                parsed.values[std::string(spec->name)] = "";
                parsed.given.emplace_back(spec->name, "");
                spec = findShort(specs, arg[at]);
                shown = std::string("-") + arg[at];
                ++at;
            }
            if (at < arg.size()) inlineValue = arg.substr(at);
        } else {
            // A lone "-" also lands here, being too short for an option.
            parsed.positional.push_back(arg);
            continue;
        }
        if (spec == nullptr) {
            *error = "unknown option '" + shown + "'";
            return std::nullopt;
        }
        std::string value;
        switch (spec->value) {
            case Value::None:
                // Reached with a value only for the long form, as in --name=x: after a short flag,
                // the loop above has used up the remaining letters as options.
                if (inlineValue) {
                    *error = "option " + shown + " takes no value";
                    return std::nullopt;
                }
                break;
            case Value::Optional:
                // The next argument is not consumed, so in "--name value" the second word becomes
                // a positional.
                value = inlineValue.value_or("");
                break;
            case Value::Required:
                if (inlineValue) {
                    value = *inlineValue;
                } else if (i + 1 < args.size()) {
                    // Takes the next argument even if it starts with a dash, and advances i so
                    // that it is not parsed again.
                    value = args[++i];
                } else {
                    *error = "option " + shown + " needs a value (" + std::string(spec->valueName) + ")";
                    return std::nullopt;
                }
                break;
        }
        parsed.values[std::string(spec->name)] = value;
        parsed.given.emplace_back(spec->name, value);
    }
    return parsed;
}

std::string optionHelp(std::span<const OptionSpec> specs) {
    std::vector<std::string> heads;
    std::size_t width = 0;
    for (const auto& spec : specs) {
        // Four spaces take the place of "-x, " so that the long names line up.
        std::string head = spec.shortName ? std::string("-") + spec.shortName + ", " : "    ";
        head += "--" + std::string(spec.name);
        if (spec.value == Value::Required) head.append(" ").append(spec.valueName);
        if (spec.value == Value::Optional) head += "[=" + std::string(spec.valueName) + "]";
        width = std::max(width, head.size());
        heads.push_back(std::move(head));
    }
    std::string text;
    for (std::size_t i = 0; i < specs.size(); ++i) {
        // The padding brings each head to the longest one's width plus two, which is why all heads
        // are built before any text.
        text += "  " + heads[i] + std::string(width - heads[i].size() + 2, ' ') + std::string(specs[i].help) +
                "\n";
    }
    return text;
}

std::optional<int64_t> parseInteger(std::string_view text) {
    int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be consumed, so "12x" fails, as does a value outside int64_t. A leading
    // minus is accepted, so callers that need a lower bound check it themselves.
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<int64_t> parseDurationMs(std::string_view text) {
    const auto parts = numberAndUnit(text);
    // The cap applies to the number before its unit. Even in hours it gives 3.6e14 ms, so the
    // multiplications below cannot overflow int64_t.
    if (!parts || parts->first < 0 || parts->first > 100'000'000) return std::nullopt;
    const auto [n, unit] = *parts;
    if (unit == "ms") return n;
    if (unit.empty() || unit == "s") return n * 1000;
    if (unit == "m" || unit == "min") return n * 60'000;
    if (unit == "h") return n * 3'600'000;
    return std::nullopt;
}

std::optional<int64_t> parseTimeNs(std::string_view text) {
    return units::parseTimeNs(text);
}

std::optional<std::vector<std::string>> parseChannelNames(std::string_view text, std::string* error) {
    std::vector<std::string> names;
    while (!text.empty()) {
        const auto comma = text.find(',');
        const std::string_view item = text.substr(0, comma);
        text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
        const auto equals = item.find('=');
        const auto channel = parseInteger(item.substr(0, equals));
        // 64: a session file's channels; the instrument's capture names its 32.
        if (equals == std::string_view::npos || !channel || *channel < 1 ||
            *channel > capture::kMaxLogicChannels) {
            *error = "--channels: '" + std::string(item) + "' is not CHANNEL=NAME with CHANNEL 1..64";
            return std::nullopt;
        }
        const std::string_view name = item.substr(equals + 1);
        if (name.empty()) {
            *error = "--channels: channel " + std::to_string(*channel) + " has an empty name";
            return std::nullopt;
        }
        if (names.size() < static_cast<std::size_t>(*channel)) names.resize(*channel);
        names[*channel - 1] = std::string(name);
    }
    return names;
}

std::optional<SampleRange> parseSampleRange(std::string_view text) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    SampleRange range;
    const auto first = text.substr(0, colon);
    const auto end = text.substr(colon + 1);
    if (!first.empty()) {
        const auto n = parseInteger(first);
        if (!n || *n < 0) return std::nullopt;
        range.first = *n;
    }
    if (!end.empty()) {
        const auto n = parseInteger(end);
        // An empty or reversed range is refused: "100:200" covers 100 samples, but "100:100" and
        // ":0" fail. "50:" skips this check and keeps end at -1.
        if (!n || *n <= range.first) return std::nullopt;
        range.end = *n;
    }
    return range;
}

}  // namespace vantix::cli
