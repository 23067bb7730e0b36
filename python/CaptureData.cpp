// SPDX-License-Identifier: MIT
#include "python/CaptureData.h"

#include <cstring>
#include <memory>

#include "decode/Decoders.h"
#include "decode/Spec.h"
#include "export/CaptureExport.h"
#include "python/Errors.h"

namespace py = pybind11;

namespace vantix::python {
namespace {

// A read-only numpy array over memory that owner keeps alive.
template <class Owner>
py::array sharedArray(const std::shared_ptr<Owner>& owner, const py::dtype& type,
                      std::vector<py::ssize_t> shape, std::vector<py::ssize_t> strides, const void* data) {
    // The capsule owns a heap-allocated copy of the shared_ptr, not the samples. numpy keeps the
    // capsule as the array's base, so the memory lives until the last array over it is gone, even
    // if the CaptureData went first.
    const py::capsule base(new std::shared_ptr<Owner>(owner),
                           [](void* p) { delete static_cast<std::shared_ptr<Owner>*>(p); });
    py::array array(type, std::move(shape), std::move(strides), data, base);
    // Several arrays and the capture itself look at the same memory, so a write through one would
    // change them all.
    array.attr("setflags")(py::arg("write") = false);
    return array;
}

py::dtype wordType(int unitSize) {
    return unitSize == 1   ? py::dtype::of<uint8_t>()
           : unitSize == 2 ? py::dtype::of<uint16_t>()
           : unitSize == 4 ? py::dtype::of<uint32_t>()
                           : py::dtype::of<uint64_t>();
}

// libsigrokdecode starts "its" interpreter, which inside Python is this one, and the start gives
// up the GIL of the thread that runs it. Start it once, here, holding the GIL, then take it back.
// It also adds its module sigrokdecode to the built-in modules, which a running Python (3.11 on)
// no longer makes from that table: the module is made from its entry, for the decoders to import.
void startDecoderLibrary() {
    static bool started = false;
    if (started) return;
    // Saved beforehand, because once the GIL is lost there is no current thread state left to ask
    // for.
    PyThreadState* state = PyThreadState_Get();
    std::string error;
    // Called only for its side effect of starting the library; the result and the error text are
    // not used.
    decode::findDecoder("", &error);
    // PyEval_RestoreThread must not be called while this thread still holds the GIL, hence the
    // check.
    if (!PyGILState_Check()) PyEval_RestoreThread(state);
    started = true;
    try {
        py::module_::import("sigrokdecode");
        return;
    } catch (const py::error_already_set&) {
    }
    // The table ends at an entry whose name is null.
    for (const _inittab* entry = PyImport_Inittab; entry && entry->name; ++entry) {
        if (std::strcmp(entry->name, "sigrokdecode") != 0) continue;
        // The init function returns a new reference, which is taken over without another
        // increment. Null means a Python exception is already set, and it is passed on.
        const py::object module = py::reinterpret_steal<py::object>(entry->initfunc());
        if (!module) throw py::error_already_set();
        py::module_::import("sys").attr("modules")["sigrokdecode"] = module;
    }
}

}  // namespace

CaptureData CaptureData::fromSlot(const uint8_t (*slot)[VANTIX_SAMPLES_PER_CHANNEL], int channels,
                                  int64_t sampleCount, int64_t periodNs, uint64_t clockRateHz,
                                  double startTime) {
    CaptureData c;
    c.channels_ = channels;
    c.sampleCount_ = sampleCount;
    c.clockRateHz_ = periodNs > 0 ? 0 : clockRateHz;
    c.periodNs_ = periodNs > 0                                                ? periodNs
                  : c.clockRateHz_ > 0 && 1'000'000'000 % c.clockRateHz_ == 0 ? 1'000'000'000 / c.clockRateHz_
                                                                              : 0;
    c.rateHz_ =
        periodNs > 0 ? static_cast<uint64_t>((1'000'000'000 + periodNs / 2) / periodNs) : c.clockRateHz_;
    c.startTime_ = startTime;
    for (int ch = 0; ch < channels; ++ch) c.names_.push_back(capture::defaultChannelName(ch));
    c.fromSlot_ = true;
    c.rowStride_ = VANTIX_SAMPLES_PER_CHANNEL;
    c.rows_ = std::make_shared<std::vector<uint8_t>>(static_cast<std::size_t>(channels) * c.rowStride_);
    for (int ch = 0; ch < channels; ++ch) {
        uint8_t* row = c.rows_->data() + ch * c.rowStride_;
        for (int64_t i = 0; i < sampleCount; ++i) row[i] = slot[ch][i] != 0;
    }
    return c;
}

CaptureData CaptureData::fromPacked(capture::LogicCapture packed) {
    CaptureData c;
    c.channels_ = packed.channels;
    c.sampleCount_ = packed.sampleCount;
    c.rateHz_ = packed.sampleRateHz;
    // The period is set only if it is a whole number of nanoseconds: 25 MHz gives 40, 3 MHz gives
    // 0. The rate itself is kept in either case.
    c.periodNs_ = packed.sampleRateHz > 0 && 1'000'000'000 % packed.sampleRateHz == 0
                      ? static_cast<int64_t>(1'000'000'000 / packed.sampleRateHz)
                      : 0;
    // Must precede the move on the next line, which empties packed.
    c.names_ = packed.names;
    c.packed_ = std::make_shared<capture::LogicCapture>(std::move(packed));
    return c;
}

void CaptureData::setNames(std::vector<std::string> names) {
    if (names.size() != static_cast<std::size_t>(channels_))
        throw Error(Kind::Argument, "channel_names needs " + std::to_string(channels_) + " names, not " +
                                        std::to_string(names.size()));
    names_ = std::move(names);
    // The packed form is cached with its own copy of the names, so both have to change together.
    if (packed_) packed_->names = names_;
}

// Does its work once. Slot captures have rows from the start, so reaching the body means packed_
// is set.
void CaptureData::unpackRows() {
    if (rows_) return;
    const capture::LogicCapture& p = *packed_;
    // These rows lie close together, unlike a slot's, so the buffer must not be treated as slot
    // samples.
    rowStride_ = sampleCount_;
    rows_ = std::make_shared<std::vector<uint8_t>>(static_cast<std::size_t>(channels_) * sampleCount_);
    py::gil_scoped_release nogil;
    for (int ch = 0; ch < channels_; ++ch) {
        uint8_t* row = rows_->data() + ch * rowStride_;
        // Channel ch is bit ch % 8 of byte ch / 8 in each unit: channel 10 is bit 2 of byte 1.
        const uint8_t* byte = p.data.data() + ch / 8;
        const int shift = ch % 8;
        for (int64_t i = 0; i < sampleCount_; ++i, byte += p.unitSize) row[i] = (*byte >> shift) & 1;
    }
}

// As the command line hands a slot's capture to the writers: an external clock's rate replaces the period.
capture::Capture CaptureData::slotCapture() const {
    capture::Capture slot{reinterpret_cast<capture::SlotSamples>(rows_->data()), channels_, sampleCount_,
                          clockRateHz_ > 0 ? 0 : periodNs_, names_};
    slot.rateHz = clockRateHz_;
    return slot;
}

const capture::LogicCapture& CaptureData::packedSamples() {
    if (!packed_) {
        packed_ = std::make_shared<capture::LogicCapture>(capture::logicCaptureFromSlot(slotCapture()));
        packed_->sampleRateHz = rateHz_;
    }
    return *packed_;
}

py::array CaptureData::rows() {
    unpackRows();
    return sharedArray(rows_, py::dtype::of<uint8_t>(), {channels_, sampleCount_}, {rowStride_, 1},
                       rows_->data());
}

py::array CaptureData::packed() {
    const auto& p = packedSamples();
    return sharedArray(packed_, wordType(p.unitSize), {sampleCount_}, {p.unitSize}, p.data.data());
}

// Accepts a name or an index, and negative indexes count from the end as in Python: with 8
// channels -1 is 7, while -9 becomes -1 and is refused.
int CaptureData::index(const py::object& key) const {
    if (py::isinstance<py::str>(key)) {
        const std::string name = key.cast<std::string>();
        const int bit = decode::channelByName(name, names_, channels_);
        if (bit < 0) throw Error(Kind::Argument, "no channel named '" + name + "' in the capture");
        return bit;
    }
    const auto n = key.cast<int64_t>();
    const int64_t c = n < 0 ? n + channels_ : n;
    if (c < 0 || c >= channels_)
        throw Error(Kind::Argument, "channel index " + std::to_string(n) + " is outside the capture's " +
                                        std::to_string(channels_) + " channels");
    return static_cast<int>(c);
}

py::array CaptureData::channel(const py::object& key) {
    const int c = index(key);
    if (rows_) {
        return sharedArray(rows_, py::dtype::of<uint8_t>(), {sampleCount_}, {1},
                           rows_->data() + c * rowStride_);
    }
    // Without rows only the requested channel is unpacked, into an array of its own, which avoids
    // expanding the whole capture for one channel.
    py::array_t<uint8_t> out(sampleCount_);
    uint8_t* row = out.mutable_data();
    const capture::LogicCapture& p = *packed_;
    const uint8_t* byte = p.data.data() + c / 8;
    for (int64_t i = 0; i < sampleCount_; ++i, byte += p.unitSize) row[i] = (*byte >> (c % 8)) & 1;
    return out;
}

py::array CaptureData::edges(const py::object& key, const std::string& kind) {
    const bool rising = kind == "both" || kind == "rising";
    const bool falling = kind == "both" || kind == "falling";
    if (!rising && !falling)
        throw Error(Kind::Argument, "edges: kind '" + kind + "' is not 'both', 'rising' or 'falling'");
    // Holds the array for the whole scan, since level points into its memory.
    const py::array_t<uint8_t> row = channel(key);
    const uint8_t* level = row.data();
    std::vector<int64_t> at;
    // An edge is the index of the first sample at the new level: 0,1,1,0 gives 1 and 3, of which 1
    // is rising. Sample 0 has no predecessor and is never an edge.
    for (int64_t i = 1; i < sampleCount_; ++i) {
        if (level[i] != level[i - 1] && (level[i] ? rising : falling)) at.push_back(i);
    }
    return py::array_t<int64_t>(static_cast<py::ssize_t>(at.size()), at.data());
}

void CaptureData::save(const std::string& path, const std::optional<std::string>& format) {
    const auto chosen = format ? exporter::formatByName(*format) : exporter::formatByPath(path);
    if (!chosen) {
        throw Error(Kind::Argument, format ? "format '" + *format + "' is not sr, vcd, csv, bin, png or ascii"
                                           : "'" + path +
                                                 "': the extension names no format (.sr, .vcd, "
                                                 ".csv, .bin, .png, .txt); give format=");
    }
    const capture::Capture out = fromSlot_
                                     ? slotCapture()
                                     : exporter::packedCapture(packed_->data.data(), packed_->unitSize,
                                                               sampleCount_, channels_, rateHz_, names_);
    std::string error;
    {
        py::gil_scoped_release nogil;
        error = exporter::writeCapture(path, *chosen, out);
    }
    if (!error.empty()) throw Error(Kind::File, error);
}

void CaptureData::decode(const std::vector<std::string>& specs, const std::vector<std::string>& annotations,
                         const std::function<void(const std::vector<decode::RunDecoder>&)>& started,
                         const std::function<bool(const decode::AnnotationView&)>& show) {
    if (specs.empty())
        throw Error(Kind::Argument, "decode needs a decoder, e.g. 'uart:rx=CH1:baudrate=115200'");
    startDecoderLibrary();
    std::vector<decode::Stack> stacks;
    for (const auto& text : specs) {
        std::string error;
        auto stack = decode::parseStack(text, names_, channels_, &error);
        if (!stack) throw Error(Kind::Argument, "-P " + text + ": " + error);
        stacks.push_back(std::move(*stack));
    }
    const capture::LogicCapture& p = packedSamples();
    std::string error;
    std::unique_ptr<decode::Run> run;
    {
        py::gil_scoped_release nogil;
        run = decode::Run::start(stacks, {p.unitSize, rateHz_}, &error);
    }
    if (!run) throw Error(Kind::Argument, error);
    // The run ends without the GIL: its decoder threads take it to finish.
    struct End {
        std::unique_ptr<decode::Run>& run;
        ~End() {
            py::gil_scoped_release nogil;
            run.reset();
        }
    } end{run};
    const auto filter = decode::AnnotationFilter::parse(annotations, run->decoders(), &error);
    if (!filter) throw Error(Kind::Argument, "-A: " + error);
    started(run->decoders());
    const auto& decoders = run->decoders();
    run->onAnnotation = [&](const decode::AnnotationView& a) {
        decode::Annotation shown;
        shown.decoder = a.decoder;
        shown.cls = a.cls;
        if (filter->shows(shown, decoders) && !show(a)) run->cancel();
    };
    std::optional<py::error_already_set> pending;
    run->onProgress = [&](uint64_t) {
        if (!pending && interrupted(pending)) run->cancel();
    };
    {
        py::gil_scoped_release nogil;
        run->feed(p.data.data(), static_cast<uint64_t>(p.sampleCount));
    }
    if (pending) throw std::move(*pending);
    // A cancelled run here is show()'s stop, which its caller tells of.
    if (!run->error().empty() && !run->cancelled()) throw Error(Kind::Decode, run->error());
}

}  // namespace vantix::python
