// SPDX-License-Identifier: MIT
// The waveform view: one two-level trace per channel, one pixel per sample, first 1024 samples.
#pragma once

#include <QImage>
#include <cstdint>

#include "common/VantixLibIF.h"

namespace vantix::app {

inline constexpr int WaveLeft = 15;       // x of sample 0
inline constexpr int WaveRight = 30;      // blank margin right of the last sample
inline constexpr int WaveRowPitch = 19;   // rows are WaveRowPitch + 1 pixels apart
inline constexpr int WaveSamples = 1024;  // samples drawn per channel
inline constexpr int WaveRows = 9;        // a header row and eight channel rows

constexpr int waveImageWidth() {
    return WaveLeft + WaveSamples + WaveRight;
}
constexpr int waveImageHeight() {
    return WaveRows * (WaveRowPitch + 1);
}
// y of channel k (1-based) at the high level.
constexpr int waveHighY(int k) {
    return k * (WaveRowPitch + 1) + 3;
}
// y of channel k at the low level.
constexpr int waveLowY(int k) {
    return waveHighY(k) + 12;
}
// x of sample i.
constexpr int waveSampleX(int i) {
    return WaveLeft + i;
}

// A fresh white image of the view's size.
QImage newWaveImage();
// Fill the image white.
void clearWave(QImage& image);
// Redraw the image from one slot of samples ([channel][VANTIX_SAMPLES_PER_CHANNEL] bytes, non-zero = high).
void DrawWave(QImage& image, const uint8_t (*samples)[VANTIX_SAMPLES_PER_CHANNEL], int channelCount);

}  // namespace vantix::app
