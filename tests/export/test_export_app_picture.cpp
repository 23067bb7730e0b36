// SPDX-License-Identifier: MIT
// The exported picture and the application's waveform view agree pixel for pixel.
#include <gtest/gtest.h>

#include "app/DrawWaveSub.h"
#include "export/TracePicture.h"
#include "tests/export/SampleSlot.h"

namespace vantix::exporter {
namespace {

// Draws one pseudo-random eight-channel slot with both the application's DrawWave and
// tracePicture, then compares sizes before pixels, because the loop reads both images at the
// window's coordinates.
TEST(ExportPng, MatchesTheApplicationsDrawWave) {
    const auto slot = test::randomSlot(8, 2000, 7);
    QImage window = app::newWaveImage();
    app::DrawWave(window, slot.get(), 8);
    const QImage exported = tracePicture({slot.get(), 8, 2000, 5, {}}, {0, 1024});
    ASSERT_EQ(exported.size(), window.size());
    // Brought to RGB32 so that a different pixel storage alone cannot count as a difference.
    const QImage ours = exported.convertToFormat(QImage::Format_RGB32);
    int differing = 0;
    for (int y = 0; y < window.height(); ++y) {
        for (int x = 0; x < window.width(); ++x) {
            // Differences past the fifth are still counted, just not printed.
            if (ours.pixel(x, y) != window.pixel(x, y) && ++differing <= 5) {
                ADD_FAILURE() << "pixel (" << x << ", " << y << "): window " << std::hex << window.pixel(x, y)
                              << ", export " << ours.pixel(x, y);
            }
        }
    }
    EXPECT_EQ(differing, 0);
}

}  // namespace
}  // namespace vantix::exporter
