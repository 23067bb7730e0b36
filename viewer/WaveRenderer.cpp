// SPDX-License-Identifier: MIT
#include "viewer/WaveRenderer.h"

#include <QPaintEngine>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace vantix::viewer {
namespace {

// Pixels per sample from which each sample gets a mark on its trace.
constexpr double kSampleMarkPixels = 8;

struct Row {
    int high;  // y of the high line
    int low;
};

Row rowOf(const QRect& area, int index, const TraceStyle& style) {
    const int top = area.top() + index * style.rowHeight;
    return {top + style.padding, top + style.rowHeight - style.padding};
}

// Premultiplied 32-bit pixels the traces are written into, clipped; a frame of busy channels is
// tens of thousands of short lines, which cost far more as painter calls than as stores.
class Canvas {
public:
    // origin: where the painter's (0, 0) falls in the pixels; clip in pixels.
    Canvas(uchar* bits, qsizetype stride, QPoint origin, QRect clip)
        : bits_(bits), stride_(stride), origin_(origin), clip_(clip) {}

    // Pixels x0..x1 on line y, both ends included.
    void hline(int y, int x0, int x1, QRgb colour) {
        if (x0 > x1) std::swap(x0, x1);
        y += origin_.y();
        x0 = std::max(x0 + origin_.x(), clip_.left());
        x1 = std::min(x1 + origin_.x(), clip_.right());
        if (y < clip_.top() || y > clip_.bottom() || x0 > x1) return;
        fill(line(y) + x0, x1 - x0 + 1, colour);
    }
    // The same runs [x0, x1] on each line y0..y1, clipped once; runs is left in pixels.
    void fillRuns(int y0, int y1, std::vector<std::pair<int, int>>& runs, QRgb colour) {
        y0 = std::max(y0 + origin_.y(), clip_.top());
        y1 = std::min(y1 + origin_.y(), clip_.bottom());
        std::size_t kept = 0;
        for (auto [x0, x1] : runs) {
            x0 = std::max(x0 + origin_.x(), clip_.left());
            x1 = std::min(x1 + origin_.x(), clip_.right());
            if (x0 <= x1) runs[kept++] = {x0, x1 - x0 + 1};
        }
        for (int y = y0; y <= y1; ++y) {
            QRgb* at = line(y);
            for (std::size_t r = 0; r < kept; ++r) fill(at + runs[r].first, runs[r].second, colour);
        }
    }
    void vline(int x, int y0, int y1, QRgb colour) {
        x += origin_.x();
        y0 = std::max(y0 + origin_.y(), clip_.top());
        y1 = std::min(y1 + origin_.y(), clip_.bottom());
        if (x < clip_.left() || x > clip_.right()) return;
        for (int y = y0; y <= y1; ++y) line(y)[x] = colour;
    }
    // A translucent vertical line over what is there.
    void blendVline(int x, int y0, int y1, QRgb colour) {
        x += origin_.x();
        y0 = std::max(y0 + origin_.y(), clip_.top());
        y1 = std::min(y1 + origin_.y(), clip_.bottom());
        if (x < clip_.left() || x > clip_.right()) return;
        for (int y = y0; y <= y1; ++y) line(y)[x] = over(colour, line(y)[x]);
    }

private:
    // Four pixels a store: a block's rows are most of a busy frame's pixels.
    static void fill(QRgb* at, int n, QRgb colour) {
        const QRgb four[4] = {colour, colour, colour, colour};
        for (; n >= 4; n -= 4, at += 4) std::memcpy(at, four, sizeof four);
        for (; n > 0; --n) *at++ = colour;
    }
    QRgb* line(int y) { return reinterpret_cast<QRgb*>(bits_ + y * stride_); }
    static QRgb over(QRgb src, QRgb dst) {
        const uint keep = 255 - qAlpha(src);
        auto mix = [&](int shift) {
            return ((src >> shift) & 0xff) + (((dst >> shift) & 0xff) * keep + 127) / 255;
        };
        return mix(24) << 24 | mix(16) << 16 | mix(8) << 8 | mix(0);
    }

    uchar* bits_;
    qsizetype stride_;
    QPoint origin_;
    QRect clip_;
};

// What a pixel column shows of one channel.
constexpr uint8_t kHigh = 1, kLow = 2, kBetween = 4, kBlock = kHigh | kLow | kBetween;

// The runs [first, last] of columns whose flags hold flag, from x = left.
void runsOf(const std::vector<uint8_t>& lit, uint8_t flag, int left, std::vector<std::pair<int, int>>& runs) {
    runs.clear();
    const int n = static_cast<int>(lit.size());
    for (int x = 0; x < n; ++x) {
        if (!(lit[x] & flag)) continue;
        const int first = x;
        while (x + 1 < n && (lit[x + 1] & flag)) ++x;
        runs.emplace_back(left + first, left + x);
    }
}

// One column per pixel, each summarised over the samples it covers and the transitions on both of
// its borders: a column with a transition anywhere in [left edge, right edge] lights the block
// between the lines, a still one its high or low line. Counting the borders keeps a busy signal
// busy in every column at any zoom; without them a column whose own samples agree is drawn flat
// between two changes and a steady toggle turns into a false pattern of blocks and gaps.
void paintColumns(Canvas& canvas, const Waveform& wave, const Viewport& view,
                  const std::vector<int>& channels, const QRect& area, const TraceStyle& style) {
    std::vector<Span> spans;
    spans.reserve(static_cast<std::size_t>(std::max(0, view.width)));
    for (int x = 0; x < view.width; ++x) {
        const ColumnSamples c = columnSamples(view, x, wave.size());
        if (c.first >= c.last) break;
        spans.push_back(wave.span(c.first, c.last));
    }
    const int columns = static_cast<int>(spans.size());
    const QRgb colour = qPremultiply(style.trace.rgba());
    // One more than the columns: a still line reaches one pixel past the last column.
    std::vector<uint8_t> lit(static_cast<std::size_t>(columns) + 1);
    std::vector<std::pair<int, int>> runs;
    for (std::size_t k = 0; k < channels.size(); ++k) {
        const uint64_t bit = uint64_t{1} << channels[k];
        for (int x = 0; x < columns; ++x) {
            const Span& s = spans[x];
            lit[x] = (s.all & bit) ? kHigh : (s.any & bit) ? kBlock : kLow;
        }
        lit[columns] = columns > 0 && !(lit[columns - 1] & kBetween) ? lit[columns - 1] : 0;
        const Row row = rowOf(area, static_cast<int>(k), style);
        auto fill = [&](uint8_t flag, int y0, int y1) {
            runsOf(lit, flag, area.left(), runs);
            canvas.fillRuns(y0, y1, runs, colour);
        };
        fill(kHigh, row.high, row.high);
        fill(kBetween, row.high + 1, row.low - 1);
        fill(kLow, row.low, row.low);
    }
}

// Every sample in view, at one pixel or more each.
void paintSamples(Canvas& canvas, const Waveform& wave, const Viewport& view,
                  const std::vector<int>& channels, const QRect& area, const TraceStyle& style) {
    // From the sample before the view's: a transition on the left edge is drawn there too.
    const int64_t shown = std::max<int64_t>(0, static_cast<int64_t>(std::floor(view.first)));
    const int64_t first = std::max<int64_t>(0, shown - 1);
    const int64_t last =
        std::min(wave.size(), static_cast<int64_t>(std::ceil(sampleAtX(view, view.width))) + 1);
    if (first >= last) return;
    auto xAt = [&](int64_t s) {
        return area.left() + static_cast<int>(std::lround(std::clamp(xOfSample(view, static_cast<double>(s)),
                                                                     -1.0, view.width + 1.0)));
    };
    const QRgb colour = qPremultiply(style.trace.rgba());
    const QRgb mark = qPremultiply(style.sampleMark.rgba());
    const bool markSamples = 1 / view.samplesPerPixel >= kSampleMarkPixels;
    for (std::size_t k = 0; k < channels.size(); ++k) {
        const Row row = rowOf(area, static_cast<int>(k), style);
        const int c = channels[k];
        bool high = wave.high(c, first);
        int64_t runStart = first;
        for (int64_t s = first + 1; s <= last; ++s) {
            const bool now = s < last && wave.high(c, s);
            if (s < last && now == high) continue;
            canvas.hline(high ? row.high : row.low, xAt(runStart), xAt(s), colour);
            if (s < last) canvas.vline(xAt(s), row.high, row.low, colour);
            high = now;
            runStart = s;
        }
        if (markSamples) {
            for (int64_t s = shown; s < last; ++s) {
                const int y = wave.high(c, s) ? row.high : row.low;
                canvas.blendVline(xAt(s), y - 2, y + 2, mark);
            }
        }
    }
}

void paintInto(Canvas& canvas, const Waveform& wave, const Viewport& view, const std::vector<int>& channels,
               const QRect& area, const TraceStyle& style) {
    if (view.samplesPerPixel >= 1) {
        paintColumns(canvas, wave, view, channels, area, style);
    } else {
        paintSamples(canvas, wave, view, channels, area, style);
    }
}

// The image under the painter when its pixels can be written straight: a plain raster image,
// opaque colours stored as they are, moved at most by whole pixels, clipped at most to a rectangle.
QImage* writableImage(QPainter& painter, QPoint& origin, QRect& clip) {
    const QPaintEngine* engine = painter.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster ||
        painter.device()->devType() != QInternal::Image) {
        return nullptr;
    }
    auto* image = static_cast<QImage*>(painter.device());
    if ((image->format() != QImage::Format_RGB32 && image->format() != QImage::Format_ARGB32_Premultiplied) ||
        !image->isDetached() || image->devicePixelRatio() != 1 ||
        painter.compositionMode() != QPainter::CompositionMode_SourceOver || painter.opacity() != 1) {
        return nullptr;
    }
    const QTransform t = painter.deviceTransform();
    if (t.type() > QTransform::TxTranslate || t.dx() != std::round(t.dx()) || t.dy() != std::round(t.dy())) {
        return nullptr;
    }
    origin = QPoint(static_cast<int>(t.dx()), static_cast<int>(t.dy()));
    clip = image->rect();
    if (painter.hasClipping()) {
        const QRegion region = painter.clipRegion();
        if (region.rectCount() > 1) return nullptr;
        clip &= region.boundingRect().translated(origin);
    }
    return image;
}

}  // namespace

void paintTraces(QPainter& painter, const Waveform& wave, const Viewport& view,
                 const std::vector<int>& channels, const QRect& area, const TraceStyle& style) {
    if (wave.size() == 0 || channels.empty() || area.isEmpty()) return;
    QPoint origin;
    QRect clip;
    if (QImage* image = writableImage(painter, origin, clip)) {
        Canvas canvas(image->bits(), image->bytesPerLine(), origin, clip);
        paintInto(canvas, wave, view, channels, area, style);
        return;
    }
    // Any other device (a widget's backing store, a pixmap): draw on a layer, then the layer.
    QImage layer(area.size(), QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    Canvas canvas(layer.bits(), layer.bytesPerLine(), -area.topLeft(), layer.rect());
    paintInto(canvas, wave, view, channels, area, style);
    painter.drawImage(area.topLeft(), layer);
}

}  // namespace vantix::viewer
