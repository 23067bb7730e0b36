#include "WaveRenderer.h"

#include <QLine>
#include <QVector>
#include <algorithm>
#include <cmath>

namespace vantix::viewer {
namespace {

// Pixels per sample from which each sample gets a mark on its trace.
constexpr double kSampleMarkPixels = 8;

enum class Level : uint8_t { None, Low, High, Changing };

struct Row {
    int high;  // y of the high line
    int low;
};

Row rowOf(const QRect& area, int index, const TraceStyle& style) {
    const int top = area.top() + index * style.rowHeight;
    return {top + style.padding, top + style.rowHeight - style.padding};
}

// One column per pixel, each summarised; runs of equal columns become one line or one block.
void paintColumns(const Waveform& wave, const Viewport& view, const std::vector<int>& channels,
                  const QRect& area, const TraceStyle& style, QVector<QLine>& lines, QVector<QRect>& blocks) {
    const std::size_t n = channels.size();
    std::vector<Level> level(n, Level::None);
    std::vector<int> runStart(n, 0);
    auto flush = [&](std::size_t k, int x) {
        const Row row = rowOf(area, static_cast<int>(k), style);
        const int x0 = area.left() + runStart[k], x1 = area.left() + x;
        if (level[k] == Level::High) lines.append(QLine(x0, row.high, x1, row.high));
        if (level[k] == Level::Low) lines.append(QLine(x0, row.low, x1, row.low));
        if (level[k] == Level::Changing)
            blocks.append(QRect(x0, row.high, std::max(1, x1 - x0), row.low - row.high + 1));
    };
    int x = 0;
    for (; x < view.width; ++x) {
        const auto a = static_cast<int64_t>(std::floor(sampleAtX(view, x)));
        if (a >= wave.size()) break;
        const auto b = std::max(a + 1, static_cast<int64_t>(std::floor(sampleAtX(view, x + 1))));
        const Span span = wave.span(a, b);
        for (std::size_t k = 0; k < n; ++k) {
            const uint32_t bit = 1u << channels[k];
            const Level now = (span.all & bit)   ? Level::High
                              : (span.any & bit) ? Level::Changing
                                                 : Level::Low;
            if (now == level[k]) continue;
            if (level[k] != Level::None) {
                flush(k, x);
                if (level[k] != Level::Changing && now != Level::Changing) {
                    const Row row = rowOf(area, static_cast<int>(k), style);
                    lines.append(QLine(area.left() + x, row.high, area.left() + x, row.low));
                }
            }
            level[k] = now;
            runStart[k] = x;
        }
    }
    for (std::size_t k = 0; k < n; ++k) {
        if (level[k] != Level::None) flush(k, x);
    }
}

// Every sample in view, at one pixel or more each.
void paintSamples(const Waveform& wave, const Viewport& view, const std::vector<int>& channels,
                  const QRect& area, const TraceStyle& style, QVector<QLine>& lines, QVector<QLine>& marks) {
    const int64_t first = std::max<int64_t>(0, static_cast<int64_t>(std::floor(view.first)));
    const int64_t last =
        std::min(wave.size(), static_cast<int64_t>(std::ceil(sampleAtX(view, view.width))) + 1);
    if (first >= last) return;
    auto xAt = [&](int64_t s) {
        return area.left() + static_cast<int>(std::lround(std::clamp(xOfSample(view, static_cast<double>(s)),
                                                                     -1.0, view.width + 1.0)));
    };
    const bool markSamples = 1 / view.samplesPerPixel >= kSampleMarkPixels;
    for (std::size_t k = 0; k < channels.size(); ++k) {
        const Row row = rowOf(area, static_cast<int>(k), style);
        const int c = channels[k];
        bool high = wave.high(c, first);
        int64_t runStart = first;
        for (int64_t s = first + 1; s <= last; ++s) {
            const bool now = s < last && wave.high(c, s);
            if (s < last && now == high) continue;
            const int y = high ? row.high : row.low;
            lines.append(QLine(xAt(runStart), y, xAt(s), y));
            if (s < last) lines.append(QLine(xAt(s), row.high, xAt(s), row.low));
            high = now;
            runStart = s;
        }
        if (markSamples) {
            for (int64_t s = first; s < last; ++s) {
                const int y = wave.high(c, s) ? row.high : row.low;
                marks.append(QLine(xAt(s), y - 2, xAt(s), y + 2));
            }
        }
    }
}

}  // namespace

void paintTraces(QPainter& painter, const Waveform& wave, const Viewport& view,
                 const std::vector<int>& channels, const QRect& area, const TraceStyle& style) {
    if (wave.size() == 0 || channels.empty()) return;
    QVector<QLine> lines, marks;
    QVector<QRect> blocks;
    lines.reserve(static_cast<qsizetype>(channels.size()) * 64);
    if (view.samplesPerPixel >= 1) {
        paintColumns(wave, view, channels, area, style, lines, blocks);
    } else {
        paintSamples(wave, view, channels, area, style, lines, marks);
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(style.trace, 1));
    painter.drawLines(lines);
    if (!blocks.isEmpty()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(style.trace);
        painter.drawRects(blocks);
    }
    if (!marks.isEmpty()) {
        painter.setPen(QPen(style.sampleMark, 1));
        painter.drawLines(marks);
    }
    painter.restore();
}

}  // namespace vantix::viewer
