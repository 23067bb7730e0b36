// SPDX-License-Identifier: MIT
// The traces as a picture, in the application's waveform geometry, for any channels and range.
#pragma once

#include <QImage>

#include "CaptureExport.h"

namespace vantix::exporter {

inline constexpr int kTraceLeft = 15;     // x of the range's first sample
inline constexpr int kTraceRight = 30;    // blank margin right of the last sample
inline constexpr int kTraceRowStep = 20;  // channel k (1-based) occupies row k; row 0 stays blank
inline constexpr int kTraceHigh = 3;      // high level, below the row's top
inline constexpr int kTraceLow = 15;      // low level, below the row's top

// One pixel per sample, black on white (a 1-bit image); a null image when the range is unusable.
QImage tracePicture(const Capture& capture, Range range = {});

}  // namespace vantix::exporter
