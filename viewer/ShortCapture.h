// SPDX-License-Identifier: MIT
// A capture too short for a decoder that times bits by a baud rate: at the fastest sampling a deep
// capture spans less than two 115200-baud characters, and a decoder shows one or two of them with
// no clue why. The hint says so and what a slower sampling would hold.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "decode/DecodeRun.h"

namespace vantix::viewer {

// The slowest baud rate a decoder of the stacks times bits by: its option baudrate as given, else
// its default. nullopt when no decoder has a positive one.
std::optional<double> slowestBaudRate(const std::vector<decode::Stack>& stacks);

// The fastest baud rate a decoder of the stacks times bits by; nullopt when none has one.
std::optional<double> fastestBaudRate(const std::vector<decode::Stack>& stacks);

// One line when a capture sampled at rateHz takes fewer than four samples a bit at baud: a bit
// edge then moves by a third of a bit or more between bits, and a UART decoder reads garbage
// without any error. "" otherwise.
std::string coarseSamplingHint(uint64_t rateHz, double baud);

struct SampleInterval {
    double seconds = 0;
    std::string text;  // as the instrument's interval selector shows it, "500nS"
};

// One line when samples taken every samplePeriod seconds hold fewer than three characters of ten
// bit times at baud, with what the slowest interval would hold if it is slower; "" otherwise.
std::string shortCaptureHint(int64_t samples, double samplePeriod, double baud,
                             const std::optional<SampleInterval>& slowest);

}  // namespace vantix::viewer
