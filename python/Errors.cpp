// SPDX-License-Identifier: MIT
#include "python/Errors.h"

#include "cli/Device.h"

namespace py = pybind11;

namespace vantix::python {
namespace {

// raise() looks the returned string up as an attribute of vantix.errors, so it must match a class
// name there.
const char* className(Kind kind) {
    switch (kind) {
        case Kind::Open:
            return "OpenError";
        case Kind::Transfer:
            return "TransferError";
        case Kind::Circuit:
            return "CircuitError";
        case Kind::Argument:
            return "ArgumentError";
        case Kind::Timeout:
            return "CaptureTimeoutError";
        case Kind::File:
            return "FileError";
        case Kind::Decode:
            return "DecodeError";
        case Kind::Vantix:
            break;
    }
    return "VantixError";
}

// The fault decides first; only Fault::Other falls through to the exit code, where a usage error
// becomes Kind::Argument.
Kind kindOf(const cli::CliError& error) {
    switch (error.fault) {
        case cli::Fault::Open:
            return Kind::Open;
        case cli::Fault::Circuit:
            return Kind::Circuit;
        case cli::Fault::Transfer:
            return Kind::Transfer;
        case cli::Fault::Other:
            break;
    }
    return error.exitCode == cli::kExitUsage ? Kind::Argument : Kind::Vantix;
}

// Needs the GIL. It leaves the Python error set and returns normally, as a pybind11 translator
// must.
void raise(Kind kind, const char* message, int32_t result) {
    const py::object cls = py::module_::import("vantix.errors").attr(className(kind));
    py::object instance = cls(message);
    if (result != VANTIX_OK) instance.attr("result") = result;
    PyErr_SetObject(cls.ptr(), instance.ptr());
}

}  // namespace

void registerTranslators() {
    py::register_exception_translator([](std::exception_ptr thrown) {
        try {
            // An exception of another type leaves the lambda uncaught, and pybind11 then hands it
            // to the next translator.
            if (thrown) std::rethrow_exception(thrown);
        } catch (const Error& e) {
            raise(e.kind, e.what(), e.result);
        } catch (const cli::CliError& e) {
            raise(kindOf(e), e.what(), e.result);
        }
    });
}

bool interrupted(std::optional<py::error_already_set>& pending) {
    py::gil_scoped_acquire gil;
    // CheckSignals runs the pending Python handlers and is nonzero if one raised. The emplace
    // below takes that error out of the interpreter, so it must happen before the GIL is released
    // again.
    if (PyErr_CheckSignals() == 0) return false;
    pending.emplace();
    return true;
}

}  // namespace vantix::python
