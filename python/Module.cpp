// SPDX-License-Identifier: MIT
// vantix._vantix: the extension under the vantix package. numpy is imported on first use of an
// array, libsigrokdecode (and its Python decoders) on the first decode.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "cli/CaptureInput.h"
#include "cli/Device.h"
#include "export/SigrokSessionReader.h"
#include "python/Annotations.h"
#include "python/CaptureData.h"
#include "python/Errors.h"
#include "python/Instrument.h"
#include "python/PatternData.h"
#include "units/Units.h"

namespace py = pybind11;
using namespace vantix::python;

namespace {

// Reads with the GIL released, so other Python threads run during a long load. A throw is safe for
// the translator, because unwinding takes the GIL back first.
CaptureData load(const std::string& path) {
    py::gil_scoped_release nogil;
    try {
        return CaptureData::fromPacked(vantix::cli::readCaptureInput(path));
    } catch (const vantix::cli::CliError& e) {
        // Rethrown as Kind::File whatever the fault was; left alone, the CliError would be sorted
        // by its fault and exit code into another class.
        throw Error(Kind::File, e.what());
    }
}

py::object annotations(CaptureData& capture, const py::object& specs, const py::object& filter,
                       bool asArray) {
    const auto list = [](const py::object& o) {
        if (o.is_none()) return std::vector<std::string>{};
        if (py::isinstance<py::str>(o)) return std::vector<std::string>{o.cast<std::string>()};
        return o.cast<std::vector<std::string>>();
    };
    std::optional<AnnotationCollector> collector;
    capture.decode(
        list(specs), list(filter),
        [&](const std::vector<vantix::decode::RunDecoder>& decoders) { collector.emplace(decoders); },
        [&](const vantix::decode::AnnotationView& a) { return collector->add(a); });
    const py::module_ package = py::module_::import("vantix");
    return collector->take(package.attr("Annotation"), package.attr("ANNOTATION_DTYPE"), asArray);
}

}  // namespace

PYBIND11_MODULE(_vantix, m) {
    m.doc() = "The Vantix instrument, its captures and decoders (the extension under the vantix package).";
    registerTranslators();

    m.def("_select_virtual", &selectVirtual, py::arg("spec"));
    m.def("_scan", [] {
        py::list out;
        for (const auto& s : scan())
            out.append(py::make_tuple(s.deviceType, s.model, s.hardwareInfo, s.board, s.defaultMode,
                                      s.position, s.serial, s.busy));
        return out;
    });
    m.def("modes", &modeNames, "The circuit mode names Device.set_mode and vantix.open(mode=) take.");
    m.def("_rate_hz", [](const std::string& text) -> std::optional<uint64_t> {
        return vantix::exporter::parseSampleRate(text);
    });
    m.def("_time_ns",
          [](const std::string& text) -> std::optional<int64_t> { return vantix::units::parseTimeNs(text); });
    m.def("load", &load, py::arg("path"),
          "Read a capture file as `vantix convert` reads it: a sigrok session (.sr: this program's,\n"
          "sigrok-cli's or PulseView's), a VCD or a CSV. Raises FileError when it cannot be read or\n"
          "holds no capture.");

    py::class_<CaptureData>(m, "Capture",
                            "One logic capture: samples, sample rate, channel names, start time.")
        .def_property_readonly("channels", &CaptureData::channels, "Number of channels.")
        .def("__len__", &CaptureData::sampleCount, "Number of samples.")
        .def_property_readonly("sample_rate", &CaptureData::rateHz, "Samples a second; 0 when unknown.")
        .def_property_readonly("period_ns", &CaptureData::periodNs,
                               "Sample period in ns; 0 when unknown or not a whole number of ns.")
        .def_property_readonly("start_time", &CaptureData::startTime,
                               "When the capture started (seconds since the epoch); None for a file.")
        .def_property("channel_names", &CaptureData::names, &CaptureData::setNames,
                      "One name a channel (CH1, CH2, ... unless named); assign a list to rename.")
        .def_property_readonly("samples", &CaptureData::rows,
                               "uint8 array (channels, samples) of 0 and 1, read-only; row c is CH(c+1).")
        .def_property_readonly(
            "packed", &CaptureData::packed,
            "Packed words (uint8, uint16, uint32 or uint64 by channel count), channel c in bit c; "
            "read-only.")
        .def("__getitem__", &CaptureData::channel, py::arg("channel"),
             "One channel's samples: by name ('CLK', 'CH3') or 0-based index (capture[0] is CH1).")
        .def("edges", &CaptureData::edges, py::arg("channel"), py::arg("kind") = "both",
             "Sample indices (int64) where the channel changes level: 'both', 'rising' or 'falling'.")
        .def("save", &CaptureData::save, py::arg("path"), py::arg("format") = py::none(),
             "Write the capture as the command line does: sr, vcd, csv, bin, png or ascii, by the\n"
             "extension unless format is given. Raises FileError when it cannot be written.")
        .def("decode", &annotations, py::arg("decoders"), py::arg("annotations") = py::none(),
             py::arg("as_array") = false,
             "Run protocol decoders. decoders: one spec or a list of them in the command line's -P\n"
             "form ('uart:rx=CH1:baudrate=115200'; 'i2c:scl=CH1:sda=CH2,eeprom24xx' stacks).\n"
             "annotations: the -A form ('uart=rx-data'). Returns a list of Annotation, or with\n"
             "as_array a numpy structured array (ANNOTATION_DTYPE, the first text only).")
        .def("__repr__", [](const CaptureData& c) {
            return "<vantix.Capture " + std::to_string(c.channels()) + " channels, " +
                   std::to_string(c.sampleCount()) + " samples, " + std::to_string(c.rateHz()) + " Hz>";
        });

    definePattern(m);

    py::class_<Instrument>(m, "_Instrument")
        .def(py::init<const std::string&, const std::string&>(), py::arg("mode"), py::arg("device"))
        .def("close", &Instrument::close)
        .def_property_readonly("is_open", &Instrument::isOpen)
        .def("set_mode", &Instrument::setMode)
        .def_property_readonly("device_type", &Instrument::deviceType)
        .def_property_readonly("hardware_info", &Instrument::hardwareInfo)
        .def_property_readonly("mode", &Instrument::mode)
        .def_property_readonly("external_clock", &Instrument::externalClock)
        .def("analyzers",
             [](const Instrument& d) {
                 py::list out;
                 for (const auto& a : d.analyzers())
                     out.append(py::make_tuple(a.number, a.module, a.channels, a.depth));
                 return out;
             })
        .def("generators",
             [](const Instrument& d) {
                 py::list out;
                 for (const auto& g : d.generators())
                     out.append(py::make_tuple(g.number, g.module, g.channels, g.depth));
                 return out;
             })
        .def("capture", &Instrument::capture)
        .def("generate", &Instrument::generate)
        .def("stop_generator", &Instrument::stopGenerator)
        .def("check_pattern", &checkShape, py::arg("pattern"), py::arg("generator"))
        .def("pattern", &patternOn, py::arg("signals"), py::arg("interval"), py::arg("generator"),
             py::arg("length"), py::arg("recording").none(true), py::arg("range"));
    m.def("_model_name", &vantix::cli::modelName);
}
