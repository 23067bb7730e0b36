// SPDX-License-Identifier: MIT
// vantix decode: protocol decoders over a saved session file, without the instrument.
#include <array>
#include <cstdio>

#include "CaptureInput.h"
#include "Commands.h"
#include "Decoding.h"
#include "Device.h"

namespace vantix::cli {

namespace {

constexpr std::array<OptionSpec, 5> kOptions = {{
    kDecoderOption,
    kAnnotationOption,
    kJsonOption,
    {"verbose", 'v', Value::None, "", "show each annotation's sample range"},
    kHelpOption,
}};

void printHelp() {
    std::printf(
        "Usage: vantix decode FILE -P DECODER[:KEY=VALUE...] [OPTIONS]\n\n"
        "Run protocol decoders over a sigrok session file, a VCD or CSV (FILE - reads standard\n"
        "input) and print their annotations, one a line (decoder-row: text). -P and -A are\n"
        "sigrok-cli's; see docs/decoding.md.\n\nOptions:\n%s\n"
        "Exit status: 0 decoded, 1 FILE cannot be read or a decoder failed, 2 bad options or FILE\n"
        "is not a sigrok session.\n",
        optionHelp(kOptions).c_str());
}

}  // namespace

int runDecode(std::span<const std::string> args) {
    const ParsedOptions options = parseCommand("decode", kOptions, args, 1);
    if (options.has("help")) {
        printHelp();
        return 0;
    }
    const DecodePlan plan = decodePlanFrom(options);
    if (options.positional.empty())
        throw CliError(kExitUsage, "decode needs a session file (see vantix decode --help)");
    if (!plan.any()) throw CliError(kExitUsage, "decode needs a decoder (-P), e.g. -P uart:rx=CH1");
    const capture::LogicCapture capture = readCaptureInput(options.positional.front());
    checkDecoders(plan, capture);
    decodeAndPrint(plan, capture);
    return 0;
}

}  // namespace vantix::cli
