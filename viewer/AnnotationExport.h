// SPDX-License-Identifier: MIT
// The viewer's decoded annotations as text to save or copy: JSON lines with the keys of
// `vantix decode --json`, or CSV with those keys as its header ("text" being the longest of
// "texts"), all of them or those of one row or a sample range.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "decode/DecodeRun.h"

namespace vantix::viewer {

// Which annotations: -1 takes any stack, decoder (the index into its stack's result) or row;
// those overlapping samples [first, end).
struct AnnotationPick {
    int stack = -1;
    int decoder = -1;
    int row = -1;
    int64_t first = 0;
    int64_t end = std::numeric_limits<int64_t>::max();
};

// results[s] is stack s's, its decoders' stack numbers set to s; stack by stack, each in output order.
std::string annotationsJson(const std::vector<decode::Result>& results, const AnnotationPick& pick = {});
std::string annotationsCsv(const std::vector<decode::Result>& results, const AnnotationPick& pick = {});

}  // namespace vantix::viewer
