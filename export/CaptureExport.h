// Writing one analyzer capture (a CaptureBuffer slot) as a file other tools open: a sigrok
// session, VCD, CSV, a PNG of the traces, or a plain-text terminal view.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "VantixLibIF.h"

namespace vantix::exporter {

enum class Format { Sigrok, Vcd, Csv, Png, Ascii };

// One slot of samples: [channel][VANTIX_SAMPLES_PER_CHANNEL] bytes, non-zero = high.
using SlotSamples = const uint8_t (*)[VANTIX_SAMPLES_PER_CHANNEL];

struct Capture {
    SlotSamples samples = nullptr;
    int channels = 0;                // 1..32
    int64_t sampleCount = 0;         // samples per channel in the slot (the module's data count)
    int64_t periodNs = 5;            // sample period
    std::vector<std::string> names;  // missing or empty names become CH1, CH2, ...
};

// Samples [first, first + count) of every channel; count < 0 runs to the end.
struct Range {
    int64_t first = 0;
    int64_t count = -1;
};

// Format for a name ("sr", "vcd", "csv", "png", "ascii"; "txt" too), nullopt when unknown.
std::optional<Format> formatByName(std::string_view name);
// Format for a file name's extension, nullopt when it names none.
std::optional<Format> formatByPath(std::string_view path);
std::string_view formatName(Format format);

// Sample period of an interval code of command 33 (5 ns .. 25 ms); 0 for an unknown code.
int64_t analyzerPeriodNs(int32_t intervalCode);
// "200 MHz", "400 kHz", "40 Hz": the rate of a sample period, as sigrok writes rates.
std::string sampleRateText(int64_t periodNs);

// Write the range of a capture to path; empty on success, else a one-line reason.
std::string writeCapture(const std::string& path, Format format, const Capture& capture, Range range = {});

// Terminal view, one text row per channel: an open range shows one sample per column from
// range.first on; a given range is squeezed into the width, a column summarising its samples.
void writeAscii(std::ostream& out, const Capture& capture, Range range, int width);

}  // namespace vantix::exporter
