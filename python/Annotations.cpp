// SPDX-License-Identifier: MIT
#include "python/Annotations.h"

#include <pybind11/numpy.h>

#include <stdexcept>

namespace py = pybind11;

namespace vantix::python {
namespace {

PyObject* checked(PyObject* made) {
    if (!made) throw py::error_already_set();
    return made;
}

// With the collector on, every 700 new containers start a collection that walks the ones made
// before, which made building a long decode's list cost more than the decode itself.
class CollectorPause {
public:
    CollectorPause() : wasOn_(PyGC_Disable() == 1) {}
    ~CollectorPause() {
        if (wasOn_) PyGC_Enable();
    }
    CollectorPause(const CollectorPause&) = delete;
    CollectorPause& operator=(const CollectorPause&) = delete;

private:
    bool wasOn_;
};

// One str object a decoder, row and class id, and (made on first use) a tuple of kept texts.
class Names {
public:
    Names(const std::vector<decode::RunDecoder>& decoders, const std::vector<const std::string*>& texts)
        : texts_(texts), textObjects_(texts.size()) {
        for (const auto& d : decoders) {
            decoders_.push_back(py::str(d.info->id));
            stacks_.push_back(py::int_(d.stack));
            auto& rows = rows_.emplace_back();
            for (const auto& r : d.info->rows) rows.push_back(py::str(r.id));
            auto& classes = classes_.emplace_back();
            for (const auto& c : d.info->classes) classes.push_back(py::str(c.id));
        }
    }
    const py::object& decoder(int d) const { return decoders_[d]; }
    const py::object& stack(int d) const { return stacks_[d]; }
    const py::object& row(int d, int r) const { return rows_[d][r]; }
    const py::object& cls(int d, int c) const { return classes_[d][c]; }
    const py::object& texts(uint32_t id) {
        py::object& made = textObjects_[id];
        if (!made) {
            const std::string& joined = *texts_[id];
            std::vector<py::object> items;
            for (std::size_t at = 0; at < joined.size();) {
                const std::size_t end = joined.find('\0', at);
                items.push_back(py::reinterpret_steal<py::object>(checked(
                    PyUnicode_DecodeUTF8(joined.data() + at, static_cast<Py_ssize_t>(end - at), "replace"))));
                at = end + 1;
            }
            made = py::reinterpret_steal<py::object>(
                checked(PyTuple_New(static_cast<Py_ssize_t>(items.size()))));
            for (std::size_t i = 0; i < items.size(); ++i)
                PyTuple_SET_ITEM(made.ptr(), static_cast<Py_ssize_t>(i), items[i].release().ptr());
        }
        return made;
    }

private:
    const std::vector<const std::string*>& texts_;
    std::vector<py::object> textObjects_;
    std::vector<py::object> decoders_;
    std::vector<py::object> stacks_;
    std::vector<std::vector<py::object>> rows_;
    std::vector<std::vector<py::object>> classes_;
};

PyObject* newRef(const py::object& o) {
    return o.inc_ref().ptr();
}

// An object column; numpy makes it all NULL or all None, so each slot is replaced, not overwritten.
template <class Item>
py::array objectColumn(std::size_t n, Item item) {
    py::array column(py::dtype("O"), std::vector<py::ssize_t>{static_cast<py::ssize_t>(n)},
                     std::vector<py::ssize_t>{});
    auto** slot = static_cast<PyObject**>(column.mutable_data());
    for (std::size_t i = 0; i < n; ++i) Py_XSETREF(slot[i], newRef(py::object(item(i))));
    return column;
}

}  // namespace

bool AnnotationCollector::add(const decode::AnnotationView& a) noexcept {
    try {
        const std::lock_guard lock(mutex_);
        key_.clear();
        for (const char* const* t = a.texts; t && *t; ++t) key_.append(*t).push_back('\0');
        auto it = textIndex_.find(std::string_view(key_));
        if (it == textIndex_.end()) {
            it = textIndex_.emplace(key_, static_cast<uint32_t>(texts_.size())).first;
            texts_.push_back(&it->first);
        }
        kept_.push_back({a.startSample, a.endSample, a.decoder, a.row, a.cls, it->second});
        return true;
    } catch (...) {
        failed_ = true;
        return false;
    }
}

py::object AnnotationCollector::take(const py::handle& annotationType, const py::handle& dtype,
                                     bool asArray) {
    if (failed_) throw std::bad_alloc();
    return asArray ? array(dtype) : py::object(list(annotationType));
}

py::list AnnotationCollector::list(const py::handle& annotationType) {
    if (!PyType_Check(annotationType.ptr()) ||
        !PyType_IsSubtype(reinterpret_cast<PyTypeObject*>(annotationType.ptr()), &PyTuple_Type))
        throw std::logic_error("vantix.Annotation is no tuple type");
    auto* type = reinterpret_cast<PyTypeObject*>(annotationType.ptr());
    const CollectorPause pause;
    Names names(decoders_, texts_);
    py::list out(kept_.size());
    Py_ssize_t i = 0;
    // Annotations follow each other: one's end is often the next one's start (a UART's bits).
    uint64_t lastEnd = 0;
    py::object lastEndObject;
    const auto number = [&](uint64_t n) {
        if (n == lastEnd && lastEndObject) return lastEndObject;
        return py::reinterpret_steal<py::object>(checked(PyLong_FromUnsignedLongLong(n)));
    };
    for (const Kept& k : kept_) {
        // What tuple.__new__ does for a subclass (the namedtuple's constructor ends there): the
        // instance is a tuple whose items are set once, before anyone sees it.
        py::object item = py::reinterpret_steal<py::object>(checked(type->tp_alloc(type, 7)));
        PyTuple_SET_ITEM(item.ptr(), 0, number(k.start).release().ptr());
        py::object end = number(k.end);
        PyTuple_SET_ITEM(item.ptr(), 1, newRef(end));
        PyTuple_SET_ITEM(item.ptr(), 2, newRef(names.decoder(k.decoder)));
        PyTuple_SET_ITEM(item.ptr(), 3, newRef(names.stack(k.decoder)));
        PyTuple_SET_ITEM(item.ptr(), 4, newRef(names.row(k.decoder, k.row)));
        PyTuple_SET_ITEM(item.ptr(), 5, newRef(names.cls(k.decoder, k.cls)));
        PyTuple_SET_ITEM(item.ptr(), 6, newRef(names.texts(k.texts)));
        PyList_SET_ITEM(out.ptr(), i++, item.release().ptr());
        lastEnd = k.end;
        lastEndObject = std::move(end);
    }
    return out;
}

py::object AnnotationCollector::array(const py::handle& dtype) {
    const std::size_t n = kept_.size();
    py::array_t<uint64_t> starts(static_cast<py::ssize_t>(n));
    py::array_t<uint64_t> ends(static_cast<py::ssize_t>(n));
    py::array_t<int32_t> stacks(static_cast<py::ssize_t>(n));
    for (std::size_t i = 0; i < n; ++i) {
        starts.mutable_data()[i] = kept_[i].start;
        ends.mutable_data()[i] = kept_[i].end;
        stacks.mutable_data()[i] = decoders_[kept_[i].decoder].stack;
    }
    Names names(decoders_, texts_);
    const py::str none("");
    py::object out = py::module_::import("numpy").attr("empty")(n, dtype);
    out["start"] = starts;
    out["end"] = ends;
    out["stack"] = stacks;
    out["decoder"] =
        objectColumn(n, [&](std::size_t i) -> const py::object& { return names.decoder(kept_[i].decoder); });
    out["row"] = objectColumn(
        n, [&](std::size_t i) -> const py::object& { return names.row(kept_[i].decoder, kept_[i].row); });
    out["cls"] = objectColumn(
        n, [&](std::size_t i) -> const py::object& { return names.cls(kept_[i].decoder, kept_[i].cls); });
    out["text"] = objectColumn(n, [&](std::size_t i) {
        const py::object& texts = names.texts(kept_[i].texts);
        return PyTuple_GET_SIZE(texts.ptr()) > 0
                   ? py::reinterpret_borrow<py::object>(PyTuple_GET_ITEM(texts.ptr(), 0))
                   : py::object(none);
    });
    return out;
}

}  // namespace vantix::python
