// SPDX-License-Identifier: MIT
#include "python/Annotations.h"

#include <pybind11/numpy.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace py = pybind11;

namespace vantix::python {
namespace {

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

// New references to one str object a decoder, row and class id, and one a text met again.
class Names {
public:
    explicit Names(const std::vector<decode::RunDecoder>& decoders) {
        for (const auto& d : decoders) {
            decoders_.push_back(py::str(d.info->id));
            stacks_.push_back(py::int_(d.stack));
            auto& rows = rows_.emplace_back();
            for (const auto& r : d.info->rows) rows.push_back(py::str(r.id));
            auto& classes = classes_.emplace_back();
            for (const auto& c : d.info->classes) classes.push_back(py::str(c.id));
        }
    }
    PyObject* decoder(const decode::Annotation& a) const { return decoders_[a.decoder].inc_ref().ptr(); }
    PyObject* stack(const decode::Annotation& a) const { return stacks_[a.decoder].inc_ref().ptr(); }
    PyObject* row(const decode::Annotation& a) const { return rows_[a.decoder][a.row].inc_ref().ptr(); }
    PyObject* cls(const decode::Annotation& a) const { return classes_[a.decoder][a.cls].inc_ref().ptr(); }

    // Texts repeat ("Start bit", "S"), or are a byte's few hundred values; past the cap (a decoder
    // whose texts are all different) they are made one by one.
    PyObject* text(const std::string& s) {
        if (const auto it = texts_.find(s); it != texts_.end()) return it->second.inc_ref().ptr();
        py::str made(s);
        if (texts_.size() < kKeptTexts) texts_.emplace(s, made);
        return made.release().ptr();
    }

private:
    static constexpr std::size_t kKeptTexts = 65536;
    std::vector<py::object> decoders_;
    std::vector<py::object> stacks_;
    std::vector<std::vector<py::object>> rows_;
    std::vector<std::vector<py::object>> classes_;
    std::unordered_map<std::string, py::object> texts_;
};

PyObject* checked(PyObject* made) {
    if (!made) throw py::error_already_set();
    return made;
}

PyObject* textList(Names& names, const std::vector<std::string>& texts) {
    PyObject* list = checked(PyList_New(static_cast<Py_ssize_t>(texts.size())));
    for (std::size_t i = 0; i < texts.size(); ++i) {
        try {
            PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), names.text(texts[i]));
        } catch (...) {
            Py_DECREF(list);
            throw;
        }
    }
    return list;
}

// An object column; numpy makes it all NULL or all None, so each slot is replaced, not overwritten.
template <class Item>
py::array objectColumn(std::size_t n, Item item) {
    py::array column(py::dtype("O"), std::vector<py::ssize_t>{static_cast<py::ssize_t>(n)},
                     std::vector<py::ssize_t>{});
    auto** slot = static_cast<PyObject**>(column.mutable_data());
    for (std::size_t i = 0; i < n; ++i) Py_XSETREF(slot[i], item(i));
    return column;
}

}  // namespace

py::list annotationList(const decode::Result& result, const py::handle& annotationType) {
    if (!PyType_Check(annotationType.ptr()) ||
        !PyType_IsSubtype(reinterpret_cast<PyTypeObject*>(annotationType.ptr()), &PyTuple_Type))
        throw std::logic_error("vantix.Annotation is no tuple type");
    auto* type = reinterpret_cast<PyTypeObject*>(annotationType.ptr());
    const CollectorPause pause;
    Names names(result.decoders);
    py::list out(result.annotations.size());
    Py_ssize_t i = 0;
    for (const auto& a : result.annotations) {
        // What tuple.__new__ does for a subclass (the namedtuple's constructor ends there): the
        // instance is a tuple whose items are set once, before anyone sees it.
        py::object item = py::reinterpret_steal<py::object>(checked(type->tp_alloc(type, 7)));
        PyTuple_SET_ITEM(item.ptr(), 0, checked(PyLong_FromUnsignedLongLong(a.startSample)));
        PyTuple_SET_ITEM(item.ptr(), 1, checked(PyLong_FromUnsignedLongLong(a.endSample)));
        PyTuple_SET_ITEM(item.ptr(), 2, names.decoder(a));
        PyTuple_SET_ITEM(item.ptr(), 3, names.stack(a));
        PyTuple_SET_ITEM(item.ptr(), 4, names.row(a));
        PyTuple_SET_ITEM(item.ptr(), 5, names.cls(a));
        PyTuple_SET_ITEM(item.ptr(), 6, textList(names, a.texts));
        PyList_SET_ITEM(out.ptr(), i++, item.release().ptr());
    }
    return out;
}

py::object annotationArray(const decode::Result& result, const py::handle& dtype) {
    const auto& found = result.annotations;
    const std::size_t n = found.size();
    py::array_t<uint64_t> starts(static_cast<py::ssize_t>(n));
    py::array_t<uint64_t> ends(static_cast<py::ssize_t>(n));
    py::array_t<int32_t> stacks(static_cast<py::ssize_t>(n));
    for (std::size_t i = 0; i < n; ++i) {
        starts.mutable_data()[i] = found[i].startSample;
        ends.mutable_data()[i] = found[i].endSample;
        stacks.mutable_data()[i] = result.decoders[found[i].decoder].stack;
    }
    Names names(result.decoders);
    py::object out = py::module_::import("numpy").attr("empty")(n, dtype);
    out["start"] = starts;
    out["end"] = ends;
    out["stack"] = stacks;
    out["decoder"] = objectColumn(n, [&](std::size_t i) { return names.decoder(found[i]); });
    out["row"] = objectColumn(n, [&](std::size_t i) { return names.row(found[i]); });
    out["cls"] = objectColumn(n, [&](std::size_t i) { return names.cls(found[i]); });
    out["text"] = objectColumn(n, [&](std::size_t i) {
        return found[i].texts.empty() ? py::str("").release().ptr() : names.text(found[i].texts.front());
    });
    return out;
}

}  // namespace vantix::python
