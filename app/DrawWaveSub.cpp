// SPDX-License-Identifier: MIT
// Trace drawing with a 1-pixel pen and no antialiasing, straight into the image's bitmap.
#include "app/DrawWaveSub.h"

#include <QPainter>
#include <algorithm>

#include "common/VantixLibIF.h"

namespace vantix::app {

QImage newWaveImage() {
    QImage image(waveImageWidth(), waveImageHeight(), QImage::Format_RGB32);
    clearWave(image);
    return image;
}

void clearWave(QImage& image) {
    image.fill(Qt::white);
}

void DrawWave(QImage& image, const uint8_t (*samples)[VANTIX_SAMPLES_PER_CHANNEL], int channelCount) {
    clearWave(image);
    const int channels = std::min(channelCount, VANTIX_CHANNELS);
    if (channels <= 0) return;
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, false);
    // Square caps draw both end points, so a trace ends on the pixel of sample 1024.
    painter.setPen(QPen(Qt::black, 1, Qt::SolidLine, Qt::SquareCap));
    for (int k = 1; k <= channels; ++k) {
        const uint8_t* row = samples[k - 1];
        auto level = [k](bool high) { return high ? waveHighY(k) : waveLowY(k); };
        QPoint pen(WaveLeft, level(row[0] != 0));
        auto lineTo = [&](int x, int y) {
            painter.drawLine(pen, QPoint(x, y));
            pen = QPoint(x, y);
        };
        for (int i = 1; i < WaveSamples; ++i) {
            const bool was = row[i - 1] != 0;
            const bool now = row[i] != 0;
            if (was == now) continue;
            lineTo(waveSampleX(i), level(was));
            lineTo(waveSampleX(i), level(now));
        }
        lineTo(waveSampleX(WaveSamples), level(row[WaveSamples - 1] != 0));
    }
}

}  // namespace vantix::app
