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
