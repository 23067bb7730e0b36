// SPDX-License-Identifier: MIT
// Failures as the exceptions of vantix.errors, each with the command line's one-line message.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "common/VantixLibIF.h"

namespace vantix::python {

enum class Kind { Vantix, Open, Transfer, Circuit, Argument, Timeout, File, Decode };

// A failure of this module's own; cli::CliError is the command line's, translated the same way.
struct Error : std::runtime_error {
    Error(Kind kind, const std::string& message, int32_t result = VANTIX_OK)
        : std::runtime_error(message), kind(kind), result(result) {}
    Kind kind;
    int32_t result;
};

// Turn Error and cli::CliError into the Python classes; once, at import.
void registerTranslators();

// Whether a Python signal handler raised (Ctrl-C: KeyboardInterrupt) since the last look. Call
// without the GIL; the exception is kept in pending, to be raised once the module is stopped.
bool interrupted(std::optional<pybind11::error_already_set>& pending);

}  // namespace vantix::python
