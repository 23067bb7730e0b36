// SPDX-License-Identifier: MIT
// Protocol decoding for capture -P and the decode command: -P/-A in sigrok-cli's form, one
// annotation a line on standard output. Without libsigrokdecode every call says it is not built.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "capture/LogicCapture.h"
#include "cli/Options.h"

namespace vantix::cli {

inline constexpr OptionSpec kDecoderOption{"protocol-decoder", 'P', Value::Required, "SPEC",
                                           "decode, e.g. uart:rx=CH1:baudrate=115200 (repeatable)"};
inline constexpr OptionSpec kAnnotationOption{"annotations", 'A', Value::Required, "SPEC",
                                              "show only these annotations, e.g. uart=rx-data (repeatable)"};

struct DecodePlan {
    std::vector<std::string> stacks;       // the -P arguments
    std::vector<std::string> annotations;  // the -A arguments
    bool json = false;
    bool verbose = false;
    bool any() const { return !stacks.empty(); }
};

DecodePlan decodePlanFrom(const ParsedOptions& options);

// The shortest bit time, in ns, among the stacks' first decoders that time bits by a baud rate (their
// "baudrate" option, as given or by default); 0 when none does or a stack does not parse.
int64_t shortestBitNs(const DecodePlan& plan, const std::vector<std::string>& names, int channels);

// Check the decoders, channels, options and -A against channels named so; a usage error if wrong.
void checkDecoders(const DecodePlan& plan, const std::vector<std::string>& names, int channels);
// The same for a capture read from a file, where CHn is sigrok's probe n (capture.probes).
void checkDecoders(const DecodePlan& plan, const capture::LogicCapture& capture);

// Decode the samples and print each annotation as a line; a decoder failure is a failure (exit 1)
// after the lines decoded before it. A capture without a rate decodes with decoders that need none.
void decodeAndPrint(const DecodePlan& plan, const capture::LogicCapture& capture);

// vantix decode -L: every installed decoder's id and long name, one a line, sorted by id.
void listDecoders();

// Decoding fed as the samples arrive (a session read chunk by chunk): each piece's annotations
// are printed once it is decoded, so memory does not grow with the capture. header is the
// capture without its samples. A bad decoder is a usage error when constructed; a decoder
// failure, a failure (exit 1) from feed() after the lines before it.
class DecodeStream {
public:
    DecodeStream(const DecodePlan& plan, const capture::LogicCapture& header);
    ~DecodeStream();
    DecodeStream(const DecodeStream&) = delete;
    DecodeStream& operator=(const DecodeStream&) = delete;
    void feed(const uint8_t* samples, uint64_t count);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace vantix::cli
