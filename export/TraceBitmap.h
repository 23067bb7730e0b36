// SPDX-License-Identifier: MIT
// The traces as a 1-bit picture, in the application's waveform geometry, for any channels and
// range; without Qt, so the command line writes PNG files without loading it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "export/CaptureExport.h"

namespace vantix::exporter {

inline constexpr int kTraceLeft = 15;     // x of the range's first sample
inline constexpr int kTraceRight = 30;    // blank margin right of the last sample
inline constexpr int kTraceRowStep = 20;  // channel k (1-based) occupies row k; row 0 stays blank
inline constexpr int kTraceHigh = 3;      // high level, below the row's top
inline constexpr int kTraceLow = 15;      // low level, below the row's top

// Black on white, one bit a pixel: rows of stride() bytes, the leftmost pixel in the most
// significant bit, a set bit black (the layout of QImage::Format_Mono with a white-black table).
struct TraceBitmap {
    int width = 0;  // 0: no picture (the range is unusable or too wide)
    int height = 0;
    std::vector<uint8_t> bits;

    std::size_t stride() const { return (static_cast<std::size_t>(width) + 7) / 8; }
    bool black(int x, int y) const { return (bits[y * stride() + (x >> 3)] & (0x80 >> (x & 7))) != 0; }
};

// One pixel per sample; an empty bitmap when the range is unusable or the picture too large.
TraceBitmap traceBitmap(const Capture& capture, Range range = {});

}  // namespace vantix::exporter
