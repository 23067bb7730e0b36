// SPDX-License-Identifier: MIT
// A decode's annotations, kept compactly as the decoders output them and made into Python objects
// at the end. A long capture gives hundreds of thousands of them: each is kept as numbers and the
// id of its texts (texts met again, "Start bit, Start, S", are kept once), and the objects are
// made in C rather than through a namedtuple's Python constructor: one shared object a decoder,
// row, class and texts tuple, a sample number shared with the annotation before when they meet,
// and the cyclic collector held off while they are made (none of them can form a cycle).
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "decode/DecodeRun.h"

namespace vantix::python {

class AnnotationCollector {
public:
    explicit AnnotationCollector(std::vector<decode::RunDecoder> decoders) : decoders_(std::move(decoders)) {}

    // On the decoder's thread, without the GIL. False when it cannot be kept (no memory).
    bool add(const decode::AnnotationView& a) noexcept;

    // With the GIL: a list of annotationType (vantix.Annotation, a tuple subclass of seven
    // fields) in output order, or with asArray a structured array of dtype (vantix.ANNOTATION_DTYPE:
    // start, end, decoder, stack, row, cls, the first text).
    pybind11::object take(const pybind11::handle& annotationType, const pybind11::handle& dtype,
                          bool asArray);

private:
    struct Kept {
        uint64_t start = 0;
        uint64_t end = 0;
        int32_t decoder = 0;
        int32_t row = 0;
        int32_t cls = 0;
        uint32_t texts = 0;  // into texts_
    };
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    pybind11::list list(const pybind11::handle& annotationType);
    pybind11::object array(const pybind11::handle& dtype);

    std::vector<decode::RunDecoder> decoders_;
    std::mutex mutex_;  // stacks side by side output from their own threads, one at a time
    std::vector<Kept> kept_;
    // An annotation's texts, each ended by a NUL (they hold none), to their id.
    std::unordered_map<std::string, uint32_t, Hash, std::equal_to<>> textIndex_;
    std::vector<const std::string*> texts_;  // by id: the keys of textIndex_
    std::string key_;
    bool failed_ = false;
};

}  // namespace vantix::python
