// SPDX-License-Identifier: MIT
#include "python/PatternData.h"

#include <pybind11/stl.h>

#include <cstring>
#include <memory>

#include "capture/Capture.h"
#include "pattern/FromRecording.h"
#include "pattern/SignalText.h"
#include "pattern/Timing.h"
#include "python/Errors.h"
#include "python/Instrument.h"
#include "session/Choices.h"

namespace py = pybind11;

namespace vantix::python {
namespace {

int64_t intervalNs(const std::string& text) {
    if (text == "auto") return 0;
    const auto choices = session::generatorIntervals();
    if (const auto index = session::choiceByPeriod(choices, text)) return choices[*index].ns;
    std::string items;
    for (const auto& c : choices) items += std::to_string(c.ns) + "ns, ";
    throw Error(Kind::Argument, "interval: '" + text + "' is not one of " + items + "auto");
}

// (first, end) of a recording's samples; end -1 for its end.
std::pair<int64_t, int64_t> recordingRange(const py::object& range) {
    if (range.is_none()) return {0, -1};
    const auto pair = range.cast<std::pair<py::object, py::object>>();
    const int64_t first = pair.first.is_none() ? 0 : pair.first.cast<int64_t>();
    const int64_t end = pair.second.is_none() ? -1 : pair.second.cast<int64_t>();
    if (first < 0 || (end >= 0 && end <= first))
        throw Error(Kind::Argument, "range: (" + std::to_string(first) + ", " + std::to_string(end) +
                                        ") is not (FIRST, END) with 0 <= FIRST < END");
    return {first, end};
}

}  // namespace

py::array PatternData::samples() const {
    const int channels = generator.channels;
    const auto words = static_cast<std::size_t>(pattern.words);
    if (!rows_) {
        rows_ = std::make_shared<std::vector<uint8_t>>(static_cast<std::size_t>(channels) * words, 0);
        for (int c = 0; c < channels && c < pattern::kMaxChannels; ++c) {
            const auto& row = pattern.rows[static_cast<std::size_t>(c)];
            if (!row.empty()) std::memcpy(rows_->data() + c * words, row.data(), words);
        }
    }
    const auto& rows = rows_;
    const py::capsule base(new std::shared_ptr<std::vector<uint8_t>>(rows),
                           [](void* p) { delete static_cast<std::shared_ptr<std::vector<uint8_t>>*>(p); });
    py::array array(py::dtype::of<uint8_t>(),
                    {static_cast<py::ssize_t>(channels), static_cast<py::ssize_t>(words)},
                    {static_cast<py::ssize_t>(words), py::ssize_t{1}}, rows->data(), base);
    array.attr("setflags")(py::arg("write") = false);
    return array;
}

std::vector<int> PatternData::driven() const {
    std::vector<int> out;
    for (int c = 0; c < pattern::kMaxChannels; ++c)
        if (pattern.channelMask & (uint32_t{1} << c)) out.push_back(c);
    return out;
}

CaptureData PatternData::toCapture() const {
    capture::LogicCapture c;
    c.channels = generator.channels;
    c.unitSize = capture::unitSizeFor(c.channels);
    c.sampleCount = pattern.words;
    c.sampleRateHz = static_cast<uint64_t>(pattern::kNsPerSecond / pattern.intervalNs);
    for (int ch = 0; ch < c.channels; ++ch) c.names.push_back(capture::defaultChannelName(ch));
    c.data.assign(static_cast<std::size_t>(c.sampleCount * c.unitSize), 0);
    for (int ch = 0; ch < c.channels && ch < pattern::kMaxChannels; ++ch) {
        const auto& row = pattern.rows[static_cast<std::size_t>(ch)];
        for (std::size_t i = 0; i < row.size(); ++i)
            if (row[i]) c.data[i * c.unitSize + ch / 8] |= static_cast<uint8_t>(1u << (ch % 8));
    }
    return CaptureData::fromPacked(std::move(c));
}

PatternData buildPattern(const std::vector<std::string>& signals, const std::string& interval,
                         const pattern::GeneratorShape& generator, bool choosesLength,
                         std::optional<int> lengthWords, CaptureData* recording, int64_t first, int64_t end) {
    pattern::Request q;
    q.intervalNs = intervalNs(interval);
    q.intervalsNs.clear();
    for (const auto& choice : session::generatorIntervals()) q.intervalsNs.push_back(choice.ns);
    q.generator = generator;
    if (lengthWords) {
        if (!session::lengthByText(std::to_string(*lengthWords)))
            throw Error(Kind::Argument,
                        "length: " + std::to_string(*lengthWords) + " is not 32, 64, 128 or 256");
        if (!choosesLength)
            throw Error(Kind::Argument, "length: " + generator.name + " holds " +
                                            std::to_string(generator.words) + " words and chooses no length");
        q.lengthWords = *lengthWords;
    }
    for (const std::string& text : signals) {
        std::string error;
        auto source = pattern::parseSignal(text, &error);
        if (!source) throw Error(Kind::Argument, "signal " + text + ": " + error);
        if (!recording && std::holds_alternative<pattern::Replay>(source->kind))
            throw Error(Kind::Argument, "signal " + text + ": a capture source needs recording= (a Capture)");
        q.sources.push_back(std::move(*source));
    }
    PatternData out;
    if (recording) {
        const capture::LogicCapture& r = recording->packedSamples();
        if (pattern::giveRecording(q.sources,
                                   {r.data.data(), r.unitSize, r.channels, r.sampleCount, r.sampleRateHz},
                                   first, end, generator.channels)) {
            out.warnings.push_back("the recording has " + std::to_string(r.channels) + " channels; " +
                                   generator.name + " plays the first " + std::to_string(generator.channels));
        }
    }
    pattern::BuildResult result;
    {
        py::gil_scoped_release nogil;
        result = pattern::build(q);
    }
    if (!result.pattern) throw Error(Kind::Argument, result.error);
    out.pattern = std::move(*result.pattern);
    out.generator = generator;
    out.choosesLength = choosesLength;
    return out;
}

PatternData patternOn(Instrument& device, const std::vector<std::string>& signals,
                      const std::string& interval, int generator, std::optional<int> length,
                      CaptureData* recording, const py::object& range) {
    bool choosesLength = false;
    const pattern::GeneratorShape shape = device.generatorShape(generator, &choosesLength);
    const auto [first, end] = recordingRange(range);
    PatternData p = buildPattern(signals, interval, shape, choosesLength, length, recording, first, end);
    p.generatorNumber = generator;
    return p;
}

// A pattern built without the instrument plays only on a generator of the shape it was built for.
void checkShape(Instrument& device, const PatternData& p, int generator) {
    bool choosesLength = false;
    const pattern::GeneratorShape g = device.generatorShape(generator, &choosesLength);
    const auto shape = [](const pattern::GeneratorShape& s) {
        return std::to_string(s.channels) + " channels and " + pattern::formatCount(s.words) + " words" +
               (s.addressRange
                    ? " (an address range of " + std::to_string(s.samplesPerAddress) + " samples an address)"
                    : "");
    };
    if (g.channels != p.generator.channels || g.words != p.generator.words ||
        g.addressRange != p.generator.addressRange ||
        (g.addressRange && g.samplesPerAddress != p.generator.samplesPerAddress)) {
        throw Error(Kind::Argument, "the Pattern was built for a generator of " + shape(p.generator) + "; " +
                                        g.name + " has " + shape(g));
    }
}

void definePattern(py::module_& m) {
    m.def(
        "_pattern",
        [](const std::vector<std::string>& signals, const std::string& interval, int channels, int64_t words,
           bool addressRange, int perAddress, std::optional<int> length, CaptureData* recording,
           const py::object& range) {
            if (perAddress != 1 && perAddress != 2 && perAddress != 4)
                throw Error(Kind::Argument,
                            "samples_per_address: " + std::to_string(perAddress) + " is not 1, 2 or 4");
            if (channels < 1 || channels > pattern::kMaxChannels)
                throw Error(Kind::Argument, "channels: " + std::to_string(channels) + " is not 1..32");
            if (words < 1 || words > VANTIX_SAMPLES_PER_CHANNEL)
                throw Error(Kind::Argument, "words: " + std::to_string(words) + " is not 1.." +
                                                std::to_string(VANTIX_SAMPLES_PER_CHANNEL));
            const auto [first, end] = recordingRange(range);
            return buildPattern(signals, interval,
                                {channels, words, addressRange, "the generator", perAddress},
                                words == 256 && !addressRange, length, recording, first, end);
        },
        py::arg("signals"), py::arg("interval"), py::arg("channels"), py::arg("words"),
        py::arg("address_range"), py::arg("samples_per_address"), py::arg("length"),
        py::arg("recording").none(true), py::arg("range"));

    py::class_<PatternData>(m, "Pattern",
                            "A generator pattern built from sources (vantix.pattern, Device.pattern): its "
                            "interval, length, samples and what each source achieves on it.")
        .def_property_readonly(
            "interval_ns", [](const PatternData& p) { return p.pattern.intervalNs; },
            "Output interval in ns.")
        .def_property_readonly(
            "words", [](const PatternData& p) { return p.pattern.words; }, "Words the generator plays.")
        .def(
            "__len__", [](const PatternData& p) { return p.pattern.words; }, "Words the generator plays.")
        .def_property_readonly(
            "content_words", [](const PatternData& p) { return p.pattern.contentWords; },
            "Words until the last source that ends has ended (0 when every source runs on).")
        .def_property_readonly(
            "length",
            [](const PatternData& p) -> std::optional<int> {
                if (!p.choosesLength) return std::nullopt;
                return p.pattern.lengthWords;
            },
            "The length setting (32..256) of a 256-word generator; None for others.")
        .def_property_readonly(
            "start",
            [](const PatternData& p) -> std::optional<uint32_t> {
                if (!p.generator.addressRange) return std::nullopt;
                return p.pattern.startAddress;
            },
            "First address played, on address-range generators (an address holds the samples one\n"
            "uploaded word does: 4 on a wide board, 2 on a narrow one); None for others.")
        .def_property_readonly(
            "end",
            [](const PatternData& p) -> std::optional<uint32_t> {
                if (!p.generator.addressRange) return std::nullopt;
                return p.pattern.endAddress;
            },
            "Last address played, on address-range generators; None for others.")
        .def_property_readonly(
            "generator",
            [](const PatternData& p) -> std::optional<int> {
                if (p.generatorNumber == 0) return std::nullopt;
                return p.generatorNumber;
            },
            "The device's generator 1..4 it was built on (Device.pattern); None from vantix.pattern.")
        .def_property_readonly(
            "channels", [](const PatternData& p) { return p.generator.channels; },
            "The generator's channels: rows of samples.")
        .def_property_readonly("driven", &PatternData::driven, "0-based channels a source drives.")
        .def_property_readonly(
            "samples", &PatternData::samples,
            "uint8 array (channels, words) of 0 and 1, read-only; row c is CH(c+1), 0 where "
            "no source drives it.")
        .def_property_readonly(
            "lines", [](const PatternData& p) { return pattern::patternLines(p.pattern); },
            "The pattern text, one 'CHn=0101...' line a driven channel, as the application takes it.")
        .def_property_readonly(
            "seamless", [](const PatternData& p) { return p.pattern.seamless; },
            "Whether every source runs on without a jump when the pattern repeats (continuous output).")
        .def_property_readonly(
            "sources",
            [](const PatternData& p) {
                const py::object report = py::module_::import("vantix").attr("SourceReport");
                py::list out;
                for (const auto& r : p.pattern.reports)
                    out.append(report(r.label, r.achieved, r.worstEdgeNs, r.contentWords, r.seamless,
                                      r.seamless ? py::object(py::none()) : py::object(py::str(r.seam))));
                return out;
            },
            "What each source achieves, as SourceReport tuples, in the order built.")
        .def(
            "describe",
            [](const PatternData& p, bool continuous) {
                return pattern::describe(p.pattern, p.generator, continuous);
            },
            py::arg("continuous") = false,
            "The report `vantix generate --signal` prints: the interval, words and fit, a line a source\n"
            "(achieved rate, worst edge error); with continuous, whether the repetition is seamless or\n"
            "where its seam is.")
        .def("to_capture", &PatternData::toCapture,
             "The pattern as a Capture at its output rate (the generator's channels, one repetition from\n"
             "word 0), as --dry-run writes it: save() it, or decode() what a receiver reads from it.")
        .def("__repr__", [](const PatternData& p) {
            return "<vantix.Pattern " + std::to_string(p.pattern.words) + " words at " +
                   std::to_string(p.pattern.intervalNs) + " ns, " + std::to_string(p.pattern.reports.size()) +
                   " source(s)>";
        });
    m.def("_pattern_warnings", [](const PatternData& p) { return p.warnings; });
}

}  // namespace vantix::python
