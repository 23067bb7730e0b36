// SPDX-License-Identifier: MIT
#include "decode/Spec.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace vantix::decode {
namespace {

// Turns the -P and -A arguments into decoder stacks and an annotation filter. parseStack() cuts a
// spec with split() at commas and then colons, looks up each decoder, and sends each key to
// typed() as an option or to channelByName() as a channel. AnnotationFilter::parse() resolves
// names to class indexes once, so shows() needs only set lookups for each annotation. Both parsers
// stop at the first mistake, return nullopt and put the reason in *error when error is given.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (size_t from = 0;;) {
        const size_t at = text.find(separator, from);
        // Empty parts are kept: "a,,b" gives three parts and an empty text gives one, so callers
        // can rely on a first part. The parts point into text, which must outlive them.
        parts.push_back(text.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
        if (at == std::string_view::npos) return parts;
        from = at + 1;
    }
}

bool sameIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // tolower needs a value in unsigned char's range; a plain char may be negative for
               // bytes above 127.
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// The sign comes off before the 0x prefix, so "-0x10" is -16. The whole text must be used up:
// "0x", "+5" and "5 " are refused.
std::optional<int64_t> wholeNumber(std::string_view text) {
    bool negative = !text.empty() && text[0] == '-';
    if (negative) text.remove_prefix(1);
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    uint64_t magnitude = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    // The negative side reaches one further: 9223372036854775808 is accepted only with a minus, as
    // INT64_MIN.
    if (magnitude > (negative ? uint64_t{1} << 63 : uint64_t{INT64_MAX})) return std::nullopt;
    // Negating while unsigned avoids signed overflow: 0 - 5 wraps to 2^64 - 5, which converts to
    // -5.
    return negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
}

std::optional<double> realNumber(std::string_view text) {
    const std::string copy(text);
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(copy.c_str(), &end);
    // strtod skips leading blanks, stops at the first character it can't use and accepts "inf" and
    // "nan"; these tests turn all of that into a refusal.
    if (copy.empty() || errno != 0 || end != copy.c_str() + copy.size() || std::isspace(copy[0]) ||
        !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<OptionValue> typed(const OptionInfo& option, std::string_view text) {
    // The default's place in the OptionValue variant picks the type: 1 is int64_t, 2 is double.
    // The rest are text, which can't fail.
    switch (option.defaultValue.index()) {
        case 1:
            if (auto v = wholeNumber(text)) return OptionValue(*v);
            return std::nullopt;
        case 2:
            if (auto v = realNumber(text)) return OptionValue(*v);
            return std::nullopt;
        default:
            return OptionValue(std::string(text));
    }
}

}  // namespace

// Names win over numbers: if bit 0 is named "CH3", then "CH3" gives 0, not 2.
int channelByName(std::string_view text, const std::vector<std::string>& names, int channelCount) {
    if (text.empty()) return -1;
    // Names past channelCount are ignored, as are channels past the end of names.
    const int known = std::min(channelCount, static_cast<int>(names.size()));
    for (int bit = 0; bit < known; ++bit) {
        if (names[bit] == text) return bit;
    }
    int match = -1;
    for (int bit = 0; bit < known; ++bit) {
        if (!names[bit].empty() && sameIgnoringCase(names[bit], text)) {
            // With channels "RX" and "Rx", "rx" gives -1 at once, without trying the CHn form;
            // "RX" was already settled by the exact pass.
            if (match >= 0) return -1;  // ambiguous
            match = bit;
        }
    }
    if (match >= 0) return match;
    if (text.size() > 2 && sameIgnoringCase(text.substr(0, 2), "CH")) {
        int n = 0;
        const auto digits = text.substr(2);
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
        // The first digit may not be 0, so "CH0" and "CH01" are refused; "CH16" gives bit 15 if
        // there are at least 16 channels.
        if (ec == std::errc() && end == digits.data() + digits.size() && digits[0] != '0' && n >= 1 &&
            n <= channelCount) {
            return n - 1;
        }
    }
    return -1;
}

std::optional<double> baudRateOf(const DecoderSetup& setup) {
    const DecoderInfo* info = findDecoder(setup.id);
    const OptionInfo* option = info ? info->option("baudrate") : nullptr;
    if (!option) return std::nullopt;
    const auto given = setup.options.find("baudrate");
    // setup.options holds just what was given, so the decoder's default has to be looked up here.
    const OptionValue& value = given != setup.options.end() ? given->second : option->defaultValue;
    double baud = 0;
    if (const auto* whole = std::get_if<int64_t>(&value)) baud = static_cast<double>(*whole);
    if (const auto* real = std::get_if<double>(&value)) baud = *real;
    // Written as a negation so that NaN is refused too; a text value leaves baud at 0 and ends
    // here as well.
    if (!(baud > 0)) return std::nullopt;
    return baud;
}

std::optional<Stack> parseStack(std::string_view spec, const std::vector<std::string>& channelNames,
                                int channelCount, std::string* error) {
    auto fail = [&](std::string message) -> std::optional<Stack> {
        if (error) *error = std::move(message);
        return std::nullopt;
    };
    Stack stack;
    for (std::string_view item : split(spec, ',')) {
        const auto fields = split(item, ':');
        if (fields[0].empty()) return fail("-P " + std::string(spec) + ": a decoder id is missing");
        std::string why;
        const DecoderInfo* info = findDecoder(fields[0], &why);
        if (!info) return fail(why);
        DecoderSetup setup{info->id, {}, {}};
        for (size_t f = 1; f < fields.size(); ++f) {
            // The first '=' divides key from value, so "a=b=c" sets a to "b=c". Without one,
            // substr takes the whole field as the key and the test below refuses it.
            const size_t eq = fields[f].find('=');
            const std::string key(fields[f].substr(0, eq));
            const std::string_view value = eq == std::string_view::npos ? "" : fields[f].substr(eq + 1);
            if (key.empty() || eq == std::string_view::npos || value.empty()) {
                return fail(info->id + ": '" + std::string(fields[f]) + "' is not key=value");
            }
            // Both maps are checked before the key is sorted into either, so a repeat is an error
            // and doesn't overwrite the first value.
            if (setup.options.contains(key) || setup.channels.contains(key)) {
                return fail(info->id + ": " + key + " is given twice");
            }
            // Options are tried first: a key that names both an option and a channel sets the
            // option.
            if (const OptionInfo* option = info->option(key)) {
                auto v = typed(*option, value);
                if (!v) {
                    return fail(info->id + ": option " + key + " takes " +
                                (option->defaultValue.index() == 1 ? "a whole number" : "a number") +
                                ", not '" + std::string(value) + "'");
                }
                setup.options[key] = std::move(*v);
            } else if (info->channel(key)) {
                const int bit = channelByName(value, channelNames, channelCount);
                if (bit < 0) {
                    return fail(info->id + ": channel " + key + ": the capture has no channel '" +
                                std::string(value) + "' (CH1..CH" + std::to_string(channelCount) +
                                " or a channel's name)");
                }
                setup.channels[key] = bit;
            } else {
                return fail(info->id + ": no option or channel '" + key + "'");
            }
        }
        stack.push_back(std::move(setup));
    }
    return stack;
}

std::optional<AnnotationFilter> AnnotationFilter::parse(const std::vector<std::string>& specs,
                                                        const std::vector<RunDecoder>& decoders,
                                                        std::string* error) {
    AnnotationFilter filter;
    for (const auto& spec : specs) {
        for (std::string_view item : split(spec, ',')) {
            const size_t eq = item.find('=');
            const std::string id(item.substr(0, eq));
            // Matching is by decoder id, so a filter on an id that runs in several stacks applies
            // to each of them.
            const auto d = std::find_if(decoders.begin(), decoders.end(),
                                        [&](const auto& r) { return r.info->id == id; });
            if (d == decoders.end()) {
                if (error) *error = "-A " + std::string(item) + ": no decoder '" + id + "' is running";
                return std::nullopt;
            }
            // The first item that names a running decoder switches from showing everything to
            // showing what is listed; further items and arguments add to the sets.
            filter.all_ = false;
            if (eq == std::string_view::npos) {
                filter.wholeDecoders_.insert(id);
                continue;
            }
            const DecoderInfo& info = *d->info;
            for (std::string_view name : split(item.substr(eq + 1), ':')) {
                // A class is tried before a row, so a name that is both selects that one class and
                // not the rest of the row.
                if (const int cls = info.classIndex(name); cls >= 0) {
                    filter.classes_.insert({id, cls});
                } else if (const int row = info.rowIndex(name); row >= 0) {
                    // A row is stored as its classes, so shows() never has to look at rows.
                    for (int c : info.rows[row].classes) filter.classes_.insert({id, c});
                } else {
                    std::string rows;
                    for (const auto& r : info.rows) rows += (rows.empty() ? "" : ", ") + r.id;
                    if (error)
                        *error = "-A " + id + ": no annotation class or row '" + std::string(name) +
                                 "' (rows: " + rows + ")";
                    return std::nullopt;
                }
            }
        }
    }
    return filter;
}

// a.decoder must index this same list. A whole decoder listed with "uart" stays fully shown even
// if "uart=rx-data" is listed too.
bool AnnotationFilter::shows(const Annotation& a, const std::vector<RunDecoder>& decoders) const {
    if (all_) return true;
    const std::string& id = decoders[a.decoder].info->id;
    return wholeDecoders_.count(id) > 0 || classes_.count({id, a.cls}) > 0;
}

}  // namespace vantix::decode
