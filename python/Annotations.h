// SPDX-License-Identifier: MIT
// A decode's annotations as Python objects. A long capture gives hundreds of thousands of them, so
// they are made here in C rather than through a namedtuple's Python constructor, with one shared
// string object a decoder, row, class and repeated text, and the cyclic collector held off while
// they are made (none of them can form a cycle).
#pragma once

#include <pybind11/pybind11.h>

#include "decode/DecodeRun.h"

namespace vantix::python {

// A list of annotationType (vantix.Annotation, a tuple subclass of seven fields) in output order.
pybind11::list annotationList(const decode::Result& result, const pybind11::handle& annotationType);

// A structured array of dtype (vantix.ANNOTATION_DTYPE): start, end, decoder, stack, row, cls and
// the first (longest) text.
pybind11::object annotationArray(const decode::Result& result, const pybind11::handle& dtype);

}  // namespace vantix::python
