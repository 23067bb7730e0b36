// SPDX-License-Identifier: MIT
// The traces as a QImage, for Qt programs: the bitmap the PNG writer draws, shared pixel for pixel.
#pragma once

#include <QImage>
#include <cstring>

#include "export/TraceBitmap.h"

namespace vantix::exporter {

// One pixel per sample, black on white (a 1-bit image); a null image when the range is unusable.
inline QImage tracePicture(const Capture& capture, Range range = {}) {
    const TraceBitmap bitmap = traceBitmap(capture, range);
    if (bitmap.width == 0) return QImage();
    QImage image(bitmap.width, bitmap.height, QImage::Format_Mono);
    if (image.isNull()) return image;
    image.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    for (int y = 0; y < bitmap.height; ++y)
        std::memcpy(image.scanLine(y), &bitmap.bits[y * bitmap.stride()], bitmap.stride());
    return image;
}

}  // namespace vantix::exporter
