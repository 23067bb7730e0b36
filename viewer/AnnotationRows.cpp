// SPDX-License-Identifier: MIT
#include "viewer/AnnotationRows.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace vantix::viewer {
namespace {

const QColor kLabel(0xd8, 0xdc, 0xe2);
const QColor kRowLine(0x3a, 0x3f, 0x48);
constexpr int kTextMargin = 3;

QColor classColour(int cls) {
    return QColor::fromHsv((cls * 47 + 200) % 360, 110, 210);
}

}  // namespace

QString fittedText(const std::vector<QString>& texts, const QFontMetrics& metrics, int width) {
    for (const QString& text : texts) {
        if (metrics.horizontalAdvance(text) <= width) return text;
    }
    if (texts.empty()) return {};
    const QString elided = metrics.elidedText(texts.back(), Qt::ElideRight, width);
    return elided == QStringLiteral("…") ? QString() : elided;
}

const AnnotationSpan* spanAt(const AnnotationRow& row, int64_t sample) {
    // Spans may overlap; the last one starting at or before sample that still covers it wins.
    auto it = std::upper_bound(row.spans.begin(), row.spans.end(), sample,
                               [](int64_t s, const AnnotationSpan& span) { return s < span.start; });
    while (it != row.spans.begin()) {
        --it;
        if (sample < it->end) return &*it;
        if (row.spans.end() - it > 64) break;  // long spans are rare: do not scan the whole row
    }
    return nullptr;
}

void paintAnnotationRows(QPainter& p, const std::vector<AnnotationRow>& rows, const Viewport& view,
                         const QRect& names, const QRect& traces, int rowHeight) {
    p.save();
    const QFontMetrics metrics = p.fontMetrics();
    const double lastSample = sampleAtX(view, traces.width());
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const int top = traces.top() + static_cast<int>(r) * rowHeight;
        p.setClipping(false);
        p.setPen(kLabel);
        p.drawText(QRect(names.left() + 6, top, names.width() - 10, rowHeight),
                   Qt::AlignLeft | Qt::AlignVCenter,
                   metrics.elidedText(rows[r].label, Qt::ElideRight, names.width() - 10));
        p.setPen(kRowLine);
        p.drawLine(traces.left(), top + rowHeight - 1, traces.right(), top + rowHeight - 1);
        p.setClipRect(QRect(traces.left(), top, traces.width(), rowHeight));

        const auto& spans = rows[r].spans;
        // Spans are sorted by start; those ending before the view are skipped a few at a time.
        auto it = std::lower_bound(spans.begin(), spans.end(), static_cast<int64_t>(std::floor(view.first)),
                                   [](const AnnotationSpan& span, int64_t s) { return span.end < s; });
        if (it != spans.begin()) it = std::max(spans.begin(), it - 64);
        int lastColumn = -1;  // spans narrower than a pixel share one mark per column
        for (; it != spans.end() && static_cast<double>(it->start) <= lastSample; ++it) {
            if (static_cast<double>(it->end) < view.first) continue;
            const double x0 = traces.left() + xOfSample(view, static_cast<double>(it->start));
            const double x1 = std::max(x0 + 1, traces.left() + xOfSample(view, static_cast<double>(it->end)));
            const int column = static_cast<int>(std::floor(x0));
            if (x1 - x0 < 2 && column == lastColumn) {
                // Zoomed out, thousands of spans share a column: jump to the column's last one,
                // which may be wide, so a frame costs per column rather than per span.
                const double nextColumn = sampleAtX(view, column + 1 - traces.left());
                const auto last = std::lower_bound(
                    it, spans.end(), nextColumn,
                    [](const AnnotationSpan& span, double s) { return static_cast<double>(span.start) < s; });
                if (last - it > 1) it = last - 2;  // the loop's step lands on last - 1
                continue;
            }
            lastColumn = column;
            const QRectF box(x0, top + 2, x1 - x0, rowHeight - 5);
            const QColor colour = classColour(it->cls);
            p.setPen(colour.darker(160));
            p.setBrush(colour);
            if (box.width() >= 6) {
                p.drawRoundedRect(box, 3, 3);
            } else {
                p.fillRect(box, colour);
            }
            const int room = static_cast<int>(box.width()) - 2 * kTextMargin;
            const QString text = room > 0 ? fittedText(it->texts, metrics, room) : QString();
            if (!text.isEmpty()) {
                p.setPen(Qt::black);
                p.drawText(box, Qt::AlignCenter, text);
            }
        }
    }
    p.restore();
}

}  // namespace vantix::viewer
