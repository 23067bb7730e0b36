// SPDX-License-Identifier: MIT
// The three commands; each takes the arguments after its name and returns the exit status.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "cli/Options.h"
#include "session/Choices.h"

namespace vantix::cli {

int runScan(std::span<const std::string> args);
int runCapture(std::span<const std::string> args);
int runGenerate(std::span<const std::string> args);
int runConvert(std::span<const std::string> args);
int runDecode(std::span<const std::string> args);

// Options every command has.
inline constexpr OptionSpec kVirtualOption{"virtual", 0, Value::Optional, "TYPE",
                                           "use the virtual instrument, as DeviceType TYPE 1..9 "
                                           "(default 8); VANTIX_VIRTUAL's other settings are kept"};
inline constexpr OptionSpec kDeviceOption{"device", 0, Value::Required, "BUS.ADDR|SERIAL",
                                          "use this one of several instruments: its bus position, as scan "
                                          "shows it, or its serial number"};
inline constexpr OptionSpec kVerboseOption{"verbose", 'v', Value::None, "",
                                           "print each step on standard error"};
inline constexpr OptionSpec kHelpOption{"help", 'h', Value::None, "", "show this help"};

// The exit statuses, the same for every command, as each --help ends.
inline constexpr const char* kExitStatusHelp =
    "Exit status: 0 done, 1 the instrument, the library, a transfer or a decoder failed, 2 bad options\n"
    "or an input file that cannot be read or used, 3 the output could not be written, 130 interrupted\n"
    "(SIGINT or SIGTERM).\n";

// The "version" of every JSON object the commands print; raised when a key changes meaning or goes.
inline constexpr int kJsonVersion = 1;

inline constexpr OptionSpec kJsonOption{"json", 0, Value::None, "", "print JSON (one object a line)"};

// Parse a command's options or throw a usage error; applies --verbose. At most maxPositional
// arguments that are not options.
ParsedOptions parseCommand(std::string_view command, std::span<const OptionSpec> specs,
                           std::span<const std::string> args, std::size_t maxPositional = 0);
// Select the virtual instrument when --virtual is given; a bad TYPE is a usage error.
void applyVirtual(const ParsedOptions& options, const std::string& folder);
// Choose the instrument --device names, for the library to open (VANTIX_DEVICE).
void applyDevice(const ParsedOptions& options);
// Interval option: the index of the choice text names ("5ns", ...) or a usage error naming them.
int intervalIndex(const std::string& text, std::span<const session::IntervalChoice> choices,
                  std::string_view itemsText);
// A whole-number option in [min, max] or a usage error.
int64_t integerOption(const ParsedOptions& options, std::string_view name, int64_t fallback, int64_t min,
                      int64_t max);

}  // namespace vantix::cli
