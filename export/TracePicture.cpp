// SPDX-License-Identifier: MIT
// Draws exactly the pixels the application's pen strokes cover: every sample's level, at each edge
// the whole vertical run between the two levels, and the end point one pixel past the last sample.
#include "TracePicture.h"

#include <QBuffer>
#include <QByteArray>

#include "ExportDetail.h"

namespace vantix::exporter {
namespace {

constexpr int kWhite = 0;

// Format_Mono keeps the leftmost pixel in the most significant bit.
void setBlack(QImage& image, int x, int y) {
    image.scanLine(y)[x >> 3] |= static_cast<uchar>(0x80 >> (x & 7));
}

template <class Samples>
QImage draw(const detail::View& view, const Samples& samples) {
    const int64_t width = kTraceLeft + view.count + kTraceRight;
    QImage image(static_cast<int>(width), (view.channels + 1) * kTraceRowStep, QImage::Format_Mono);
    if (image.isNull()) return image;
    image.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    image.fill(kWhite);
    for (int c = 0; c < view.channels; ++c) {
        const int top = (c + 1) * kTraceRowStep;
        bool previous = samples.high(c, 0);
        for (int64_t i = 0; i < view.count; ++i) {
            const bool now = samples.high(c, i);
            const int x = kTraceLeft + static_cast<int>(i);
            if (i > 0 && now != previous) {
                for (int y = top + kTraceHigh; y <= top + kTraceLow; ++y) setBlack(image, x, y);
            }
            setBlack(image, x, top + (now ? kTraceHigh : kTraceLow));
            previous = now;
        }
        setBlack(image, kTraceLeft + static_cast<int>(view.count), top + (previous ? kTraceHigh : kTraceLow));
    }
    return image;
}

}  // namespace

QImage tracePicture(const Capture& capture, Range range) {
    std::string reason;
    const auto view = detail::makeView(capture, range, &reason);
    return view ? view->visit([&](const auto& samples) { return draw(*view, samples); }) : QImage();
}

namespace detail {

std::string writePng(Sink& sink, const View& view) {
    const QImage image = view.visit([&](const auto& samples) { return draw(view, samples); });
    if (image.isNull()) return "the picture of " + std::to_string(view.count) + " samples is too large";
    // Encoded in memory: QImage::save to a file does not report a failed write.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) return "cannot encode the picture as PNG";
    sink.putLarge(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    return {};
}

}  // namespace detail
}  // namespace vantix::exporter
