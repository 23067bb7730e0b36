// SPDX-License-Identifier: MIT
// What the commands share: option parsing, --virtual, --device, and option values.
#include "cli/Commands.h"

#include <cstdio>
#include <cstdlib>

#include "cli/Device.h"
#include "session/Choices.h"
#include "session/Locate.h"

namespace vantix::cli {

// Turns raw command-line words into checked values for the commands, a bad one ending as a
// CliError with kExitUsage. A command calls parseCommand first and hands the ParsedOptions it
// returns to the other helpers, which read single options from it. Two effects outlast a call: the
// verbose flag set here, and the plugin that applyVirtual selects.
ParsedOptions parseCommand(std::string_view command, std::span<const OptionSpec> specs,
                           std::span<const std::string> args, std::size_t maxPositional) {
    std::string error;
    auto options = parseOptions(specs, args, &error);
    if (!options) throw CliError(kExitUsage, error + " (see vantix " + std::string(command) + " --help)");
    if (options->positional.size() > maxPositional) {
        throw CliError(kExitUsage, "unexpected argument '" + options->positional[maxPositional] +
                                       "' (see vantix " + std::string(command) + " --help)");
    }
    setVerbose(options->has("verbose"));
    return *options;
}

void applyVirtual(const ParsedOptions& options, const std::string& folder) {
    const auto type = options.get("virtual");
    // Without --virtual nothing is selected; given without a TYPE it arrives as empty text, which
    // becomes 8 below.
    if (!type) return;
    // The models' DeviceTypes; VANTIX_VIRTUAL=type=N (with VANTIX_KIT) emulates any other id.
    const auto number = type->empty() ? std::optional<int64_t>(8) : parseInteger(*type);
    if (!number || *number < 1 || *number > 9) {
        throw CliError(kExitUsage, "--virtual: TYPE must be a model's DeviceType 1..9, not '" + *type + "'");
    }
    // A plugin that is not found is a fault of the installation, so it exits with kExitFailure,
    // unlike a bad TYPE.
    const auto plugin = session::virtualPluginPath(folder);
    if (!plugin) {
        throw CliError(kExitFailure,
                       "the virtual instrument " + session::expectedPluginPath(folder) + " is not installed");
    }
    session::selectVirtualInstrument(*plugin, std::to_string(*number));
}

void applyDevice(const ParsedOptions& options) {
    const auto device = options.get("device");
    if (!device) return;
    if (device->empty())
        throw CliError(kExitUsage, "--device: give a bus position (BUS.ADDR) or a serial number");
    ::setenv("VANTIX_DEVICE", device->c_str(), 1);
}

int intervalIndex(const std::string& text, std::span<const session::IntervalChoice> choices,
                  std::string_view itemsText) {
    if (const auto index = session::choiceByPeriod(choices, text)) return *index;
    throw CliError(kExitUsage, "--interval: '" + text + "' is not one of " + std::string(itemsText));
}

int64_t integerOption(const ParsedOptions& options, std::string_view name, int64_t fallback, int64_t min,
                      int64_t max) {
    const auto text = options.get(name);
    // The fallback is returned without the range test, so a caller must pass one that suits it.
    // Both bounds are allowed: with 20..100000, 20 passes and 19 is refused.
    if (!text) return fallback;
    const auto n = parseInteger(*text);
    if (!n || *n < min || *n > max) {
        throw CliError(kExitUsage, "--" + std::string(name) + ": '" + *text + "' is not a number " +
                                       std::to_string(min) + ".." + std::to_string(max));
    }
    return *n;
}

}  // namespace vantix::cli
