// SPDX-License-Identifier: MIT
// The waveform view's geometry and pixels, drawn into an image without a display.
#include <QtTest>
#include <cstring>

#include "app/DrawWaveSub.h"

using namespace vantix::app;

namespace {

uint8_t samples[32][262144];

int blackPixels(const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) n += image.pixel(x, y) == qRgb(0, 0, 0) ? 1 : 0;
    }
    return n;
}

bool black(const QImage& image, int x, int y) {
    return image.pixel(x, y) == qRgb(0, 0, 0);
}

QImage draw(int channels) {
    QImage image = newWaveImage();
    DrawWave(image, samples, channels);
    return image;
}

}  // namespace

class WaveTest : public QObject {
    Q_OBJECT

private slots:
    void init() { std::memset(samples, 0, sizeof samples); }

    void geometry() {
        QCOMPARE(waveImageWidth(), 1069);
        QCOMPARE(waveImageHeight(), 180);
        QCOMPARE(waveHighY(1), 23);
        QCOMPARE(waveLowY(1), 35);
        QCOMPARE(waveHighY(8), 163);
        QCOMPARE(waveSampleX(0), 15);
        QCOMPARE(waveSampleX(1024), 1039);
    }

    // Channel 3 high throughout: one line at y = 63 from x = 15 to 1039, nothing else.
    void highThroughoutIsOneLine() {
        std::memset(samples[2], 0xFF, 1024);
        const QImage image = draw(3);
        for (int x = 15; x <= 1039; ++x) QVERIFY2(black(image, x, 63), qPrintable(QString::number(x)));
        QVERIFY(!black(image, 14, 63));
        QVERIFY(!black(image, 1040, 63));
        QCOMPARE(blackPixels(image), 3 * 1025);  // channels 1 and 2 are low lines of the same length
        for (int x = 15; x <= 1039; ++x)
            QVERIFY(black(image, x, waveLowY(1)) && black(image, x, waveLowY(2)));
    }

    void edgeBetweenSamples0And1IsAtX16() {
        std::memset(samples[0] + 1, 1, 1023);  // 0x01 counts as high
        const QImage image = draw(1);
        for (int y = waveHighY(1); y <= waveLowY(1); ++y) QVERIFY(black(image, 16, y));
        QVERIFY(black(image, 15, waveLowY(1)));
        QVERIFY(!black(image, 15, waveHighY(1)));
        QVERIFY(!black(image, 17, waveLowY(1)));
        QVERIFY(black(image, 1039, waveHighY(1)));
        QCOMPARE(blackPixels(image), 2 + 11 + 1024);  // low run, edge interior, high run
    }

    void byte01DrawsLikeFF() {
        for (int i = 0; i < 1024; i += 3) samples[0][i] = 0xFF;
        const QImage withFF = draw(1);
        for (int i = 0; i < 1024; i += 3) samples[0][i] = 0x01;
        QCOMPARE(draw(1), withFF);
    }

    void nothingDrawnForNoChannels() {
        std::memset(samples[0], 0xFF, 1024);
        QImage image = draw(1);
        DrawWave(image, samples, 0);
        QCOMPARE(blackPixels(image), 0);
        DrawWave(image, samples, -3);
        QCOMPARE(blackPixels(image), 0);
    }

    // Samples from 1024 on and channels below row 8 leave no trace.
    void onlyWhatFitsIsShown() {
        const QImage plain = draw(8);
        for (int i = 1024; i < 262144; i += 7) samples[0][i] = 1;
        for (int c = 8; c < 32; ++c) std::memset(samples[c], 1, 512);
        QCOMPARE(draw(32), plain);
    }
};

QTEST_MAIN(WaveTest)
#include "test_wave.moc"
