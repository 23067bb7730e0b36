// SPDX-License-Identifier: MIT
// The protocol decoders installed with libsigrokdecode, described as the viewer's decoder dialog and
// the command line present them. The library is initialised on first use, once per process.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vantix::decode {

// An option's value has the type of the decoder's default: text, a whole number or a real number.
using OptionValue = std::variant<std::string, int64_t, double>;

// "115200", "8.5", "none": a value as the command line takes it.
std::string optionText(const OptionValue& value);

struct ChannelInfo {
    std::string id;    // "rx", as given on the command line (rx=CH1)
    std::string name;  // "RX", the short label under a trace
    std::string desc;
    bool required = false;
};

struct OptionInfo {
    std::string id;
    std::string desc;
    OptionValue defaultValue;
    std::vector<OptionValue> values;  // the allowed values; empty when any value of the type is allowed
};

// A baud, bit or data rate, or a frequency: the decoders divide by it or time bits by it, so one
// whose default is positive must be above 0, and one whose default is 0 (none) not negative.
enum class RateFloor { None, AboveZero, ZeroOrMore };
inline RateFloor rateFloor(const OptionInfo& o) {
    const bool rate = o.id.find("baud") != std::string::npos || o.id.find("rate") != std::string::npos ||
                      o.id.find("freq") != std::string::npos;
    const double byDefault = std::holds_alternative<int64_t>(o.defaultValue)
                                 ? static_cast<double>(std::get<int64_t>(o.defaultValue))
                             : std::holds_alternative<double>(o.defaultValue)
                                 ? std::get<double>(o.defaultValue)
                                 : -1.0;
    if (!rate || byDefault < 0) return RateFloor::None;
    return byDefault > 0 ? RateFloor::AboveZero : RateFloor::ZeroOrMore;
}
// Whether a number given for option o is below its rate floor; text never is.
inline bool refusedRate(const OptionInfo& o, const OptionValue& value) {
    if (std::holds_alternative<std::string>(value)) return false;
    const double given = std::holds_alternative<int64_t>(value)
                             ? static_cast<double>(std::get<int64_t>(value))
                             : std::get<double>(value);
    switch (rateFloor(o)) {
        case RateFloor::AboveZero:
            return !(given > 0);
        case RateFloor::ZeroOrMore:
            return given < 0;
        case RateFloor::None:
            break;
    }
    return false;
}

struct ClassInfo {
    std::string id;  // "rx-data"
    std::string desc;
};

struct RowInfo {
    std::string id;  // "rx-data"
    std::string desc;
    std::vector<int> classes;  // indices into DecoderInfo::classes
};

struct DecoderInfo {
    std::string id;  // "uart", as given to -P
    std::string name;
    std::string longName;
    std::string desc;
    std::vector<std::string> inputs;    // "logic" reads samples; anything else stacks on a decoder giving it
    std::vector<std::string> outputs;   // what a decoder stacked on this one can read
    std::vector<ChannelInfo> channels;  // the required ones first, then the optional ones
    std::vector<OptionInfo> options;
    std::vector<ClassInfo> classes;
    // Every class is in exactly one row: a class the decoder puts in no row gets a row of its own,
    // named as the class.
    std::vector<RowInfo> rows;

    bool readsSamples() const;
    int rowOfClass(int cls) const;
    int classIndex(std::string_view classId) const;  // -1 when unknown
    int rowIndex(std::string_view rowId) const;      // -1 when unknown
    const OptionInfo* option(std::string_view optionId) const;
    const ChannelInfo* channel(std::string_view channelId) const;
};

// Every installed decoder, sorted by id. Empty, with the reason in *error, when libsigrokdecode
// cannot start. Loads all of them the first time (a second or so); later calls are free.
const std::vector<DecoderInfo>& installedDecoders(std::string* error = nullptr);

// One decoder by id, loading only that one; nullptr with a one-line reason in *error when it is
// not installed. The description stays valid until the process ends.
const DecoderInfo* findDecoder(std::string_view id, std::string* error = nullptr);

}  // namespace vantix::decode
