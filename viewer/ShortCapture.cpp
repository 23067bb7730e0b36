// SPDX-License-Identifier: MIT
#include "viewer/ShortCapture.h"

#include <cmath>
#include <cstdio>

#include "decode/Spec.h"
#include "viewer/Geometry.h"

namespace vantix::viewer {
namespace {

// Judges whether a capture is sampled finely enough, and lasts long enough, for decoders that time
// bits by a baud rate, and words a Japanese hint when it does not. Two scans over the decoder
// stacks find the slowest and the fastest rate. Each hint builder works on one rate and returns an
// empty string when its limit is met or its input is unusable. Nothing is kept between calls.
constexpr double kBitsPerCharacter = 10;  // start, eight data bits, stop
constexpr double kFewestCharacters = 3;
constexpr double kFewestSamplesPerBit = 4;

// "164 µs": three significant digits are enough to tell why.
std::string roughSeconds(double seconds) {
    // The unit is the place of the third significant digit: 0.0001638 gives a floored log10 of -4,
    // a unit of 1e-6 and 0.000164. Needs seconds > 0, which the guards of shortCaptureHint ensure.
    const double unit = std::pow(10.0, std::floor(std::log10(seconds)) - 2);
    return formatSeconds(std::round(seconds / unit) * unit);
}

std::string baudText(double baud) {
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", baud);
    return text;
}

}  // namespace

std::optional<double> slowestBaudRate(const std::vector<decode::Stack>& stacks) {
    std::optional<double> slowest;
    for (const decode::Stack& stack : stacks) {
        for (const decode::DecoderSetup& setup : stack) {
            const auto baud = decode::baudRateOf(setup);
            if (baud && (!slowest || *baud < *slowest)) slowest = baud;
        }
    }
    return slowest;
}

std::optional<double> fastestBaudRate(const std::vector<decode::Stack>& stacks) {
    std::optional<double> fastest;
    for (const decode::Stack& stack : stacks) {
        for (const decode::DecoderSetup& setup : stack) {
            const auto baud = decode::baudRateOf(setup);
            if (baud && (!fastest || *baud > *fastest)) fastest = baud;
        }
    }
    return fastest;
}

std::string coarseSamplingHint(uint64_t rateHz, double baud) {
    if (rateHz == 0 || baud <= 0) return {};
    const double perBit = static_cast<double>(rateHz) / baud;
    // 1 MHz at 460800 baud is 2.17 samples a bit, below 4, and is shown as 2.2.
    if (perBit >= kFewestSamplesPerBit) return {};
    char held[32];
    std::snprintf(held, sizeof held, "%.2g", perBit);
    return "サンプリング周波数 " + formatHertz(static_cast<double>(rateHz)) + " では " + baudText(baud) +
           "ボーのビットを読み分けられません（1ビットに約" + held +
           "サンプル、4サンプル以上必要です）。解析結果は正しくありません。";
}

std::string shortCaptureHint(int64_t samples, double samplePeriod, double baud,
                             const std::optional<SampleInterval>& slowest) {
    if (samples <= 0 || samplePeriod <= 0 || baud <= 0) return {};
    // 100000 samples of 1 ns at 115200 baud span 11.52 bits, so 1.152 characters.
    const auto characters = [&](double period) {
        return static_cast<double>(samples) * period * baud / kBitsPerCharacter;
    };
    const double held = characters(samplePeriod);
    if (held >= kFewestCharacters) return {};
    std::string hint = "この測定は" + roughSeconds(static_cast<double>(samples) * samplePeriod) + "で、" +
                       baudText(baud) + "ボーの文字が";
    // The cast truncates, so 2.9 characters read as 2 and the text never claims the three that
    // would suffice.
    hint += held < 1 ? "1文字分も入りません。"
                     : "約" + std::to_string(static_cast<int64_t>(held)) + "文字分しか入りません。";
    if (!slowest) return hint + "測定間隔を長くしてください。";
    if (slowest->seconds > samplePeriod) {
        hint += "測定間隔を長くしてください（" + slowest->text + "で約" +
                std::to_string(static_cast<int64_t>(characters(slowest->seconds))) + "文字）。";
    }
    return hint;
}

}  // namespace vantix::viewer
