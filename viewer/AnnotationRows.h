// SPDX-License-Identifier: MIT
// Decoded annotations as rows under the traces, drawn in the traces' viewport so they zoom, pan and
// line up with the cursors; a text too long for its span is shortened, the full one is on hover.
#pragma once

#include <QString>
#include <cstdint>
#include <vector>

#include "viewer/Geometry.h"

class QFontMetrics;
class QPainter;
class QRect;

namespace vantix::viewer {

struct AnnotationSpan {
    int64_t start = 0;           // first sample
    int64_t end = 0;             // one past the last sample
    int cls = 0;                 // the decoder's class, which picks the colour
    std::vector<QString> texts;  // the longest first
};

struct AnnotationRow {
    QString label;                      // "UART: RX data"
    std::vector<AnnotationSpan> spans;  // by start
    // Where its annotations come from: the stack, the decoder's index in that stack's run, its row.
    int stack = 0;
    int decoder = 0;
    int row = 0;
};

// The longest text that fits width pixels; else the shortest, elided; empty when not even that fits.
QString fittedText(const std::vector<QString>& texts, const QFontMetrics& metrics, int width);

// The span under sample in row, nullptr between spans.
const AnnotationSpan* spanAt(const AnnotationRow& row, int64_t sample);

// Rows from area's top, rowHeight each: labels in the name column, spans over the trace column.
void paintAnnotationRows(QPainter& p, const std::vector<AnnotationRow>& rows, const Viewport& view,
                         const QRect& names, const QRect& traces, int rowHeight);

}  // namespace vantix::viewer
