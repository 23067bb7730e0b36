// SPDX-License-Identifier: MIT
// Drawing channels of a waveform into a painter. Zoomed out, each pixel column is one query of
// the edge summary (a channel is low, high or changing there), so a frame costs the same for any
// number of samples on screen; zoomed in, every sample is drawn with its edges. The pixels are
// written straight into a raster image, or through a layer on any other device.
#pragma once

#include <QColor>
#include <QPainter>
#include <QRect>
#include <vector>

#include "viewer/Geometry.h"
#include "viewer/Waveform.h"

namespace vantix::viewer {

struct TraceStyle {
    QColor trace{0x4c, 0xd9, 0x64};
    QColor sampleMark{0x4c, 0xd9, 0x64, 0x70};
    int rowHeight = 24;
    int padding = 4;  // between a row's edge and its high or low line
};

// Draw channels (indices into the waveform) as rows from area.top(); the viewport's width is the
// area's width. The trace colour is drawn opaque.
void paintTraces(QPainter& painter, const Waveform& wave, const Viewport& view,
                 const std::vector<int>& channels, const QRect& area, const TraceStyle& style = {});

}  // namespace vantix::viewer
