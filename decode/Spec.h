// SPDX-License-Identifier: MIT
// The command line's decoder options, in sigrok-cli's form:
//   -P uart:rx=CH1:baudrate=115200     one decoder, its channels and options after colons
//   -P i2c:scl=CH1:sda=CH2,eeprom24xx  decoders after a comma are stacked on the one before
//   -A uart=rx-data:tx-data,i2c        only these annotation classes or rows (all of i2c's)
// Each -P is one stack; several run side by side over the same samples.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "decode/DecodeRun.h"

namespace vantix::decode {

// A channel by the capture's name for it (names[bit]; exact first, then ignoring case), or as CHn
// (n from 1). -1 with nothing else when neither names one of channelCount channels.
int channelByName(std::string_view text, const std::vector<std::string>& names, int channelCount);

// One -P argument. A key that is one of the decoder's options sets it, typed as its default (whole
// numbers in decimal or 0x hex, finite reals); any other key assigns a channel; no key twice.
// nullopt with a one-line reason. Run::start checks the values against what the decoder declares.
std::optional<Stack> parseStack(std::string_view spec, const std::vector<std::string>& channelNames,
                                int channelCount, std::string* error);

// The baud rate a decoder times bits by: its option baudrate as given, else its default; nullopt
// when it has no such option or the rate is not positive.
std::optional<double> baudRateOf(const DecoderSetup& setup);

// The -A arguments for a run's decoders. A name is a class of the decoder, else one of its rows
// (all the row's classes). No argument shows everything.
class AnnotationFilter {
public:
    static std::optional<AnnotationFilter> parse(const std::vector<std::string>& specs,
                                                 const std::vector<RunDecoder>& decoders, std::string* error);
    bool shows(const Annotation& a, const std::vector<RunDecoder>& decoders) const;

private:
    bool all_ = true;
    std::set<std::string> wholeDecoders_;
    std::set<std::pair<std::string, int>> classes_;  // decoder id, class index
};

}  // namespace vantix::decode
