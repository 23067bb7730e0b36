// SPDX-License-Identifier: MIT
// The command line's option parser and value parsers on arbitrary arguments (the input split at
// NUL bytes): every argument is accounted for, a refusal has a reason, and parsed values keep the
// ranges the commands rely on.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "capture/Capture.h"
#include "cli/Options.h"

namespace {

using vantix::cli::OptionSpec;
using vantix::cli::Value;

// One of each kind a command table holds, with and without a short name.
constexpr OptionSpec kSpecs[] = {
    {"virtual", 0, Value::Optional, "OPTIONS", "virtual"},
    {"verbose", 'v', Value::None, "", "verbose"},
    {"interval", 'i', Value::Required, "INTERVAL", "interval"},
    {"output", 'o', Value::Required, "FILE", "output"},
    {"mode", 0, Value::Required, "MODE", "mode"},
    {"help", 'h', Value::None, "", "help"},
};

bool known(std::string_view name) {
    for (const auto& spec : kSpecs) {
        if (spec.name == name) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> args;
    std::size_t start = 0;
    while (start <= input.size()) {
        const std::size_t end = std::min(input.find('\0', start), input.size());
        args.emplace_back(input.substr(start, end - start));
        start = end + 1;
    }

    std::string error;
    const auto parsed = vantix::cli::parseOptions(kSpecs, args, &error);
    if (!parsed) {
        if (error.empty()) std::abort();
    } else {
        // Bundled short options ("-vh") give one value per letter, so an argument yields at most
        // one value per character after its dash, and at least one.
        std::size_t most = 0;
        for (const auto& arg : args) most += std::max<std::size_t>(1, arg.size());
        if (parsed->positional.size() + parsed->values.size() > most) std::abort();
        for (const auto& [name, value] : parsed->values) {
            if (!known(name)) std::abort();
            if ((name == "verbose" || name == "help") && !value.empty()) std::abort();
        }
    }
    (void)vantix::cli::optionHelp(kSpecs);

    for (const std::string& arg : args) {
        (void)vantix::cli::parseInteger(arg);
        if (const auto ms = vantix::cli::parseDurationMs(arg); ms && *ms < 0) std::abort();
        if (const auto ns = vantix::cli::parsePeriodNs(arg); ns && *ns <= 0) std::abort();
        if (const auto names = vantix::cli::parseChannelNames(arg, &error); names) {
            if (names->size() > static_cast<std::size_t>(vantix::capture::kMaxLogicChannels)) std::abort();
        } else if (error.empty()) {
            std::abort();
        }
        if (const auto range = vantix::cli::parseSampleRange(arg); range) {
            if (range->first < 0 || (range->end != -1 && range->end <= range->first)) std::abort();
        }
    }
    return 0;
}
