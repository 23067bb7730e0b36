// SPDX-License-Identifier: MIT
// Writing one analyzer capture (a CaptureBuffer slot, or packed samples such as a session file's)
// as a file other tools open: a sigrok session, VCD, CSV, raw samples, a PNG of the traces, or a plain-text
// terminal view; to a named file, an open descriptor (standard output) or a stream.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "capture/Capture.h"

namespace vantix::exporter {

// Binary is the samples alone, as sigrok-cli's "-O binary" writes them: 1, 2, 4 or 8 bytes a
// sample (the fewest that hold the channels), little-endian, channel c in bit c.
enum class Format { Sigrok, Vcd, Csv, Binary, Png, Ascii };

// The capture model's names, as this module's interface has always spelled them.
using capture::Capture;
using capture::packedCapture;
using capture::SlotSamples;

// Samples [first, first + count) of every channel; count < 0 runs to the end. Every format with a
// time axis keeps the capture's own origin: sample `first` is at first × period.
struct Range {
    int64_t first = 0;
    int64_t count = -1;
};

// Format for a name ("sr", "vcd", "csv", "bin", "png", "ascii"; "txt" too), nullopt when unknown.
std::optional<Format> formatByName(std::string_view name);
// Format for a file name's extension, nullopt when it names none; raw samples only by name.
std::optional<Format> formatByPath(std::string_view path);
std::string_view formatName(Format format);

// Sample period of an interval code of command 33 (5 ns .. 25 ms); 0 for an unknown code.
int64_t analyzerPeriodNs(int32_t intervalCode);
// "200 MHz", "400 kHz", "40 Hz": the rate of a sample period, as sigrok writes rates.
std::string sampleRateText(int64_t periodNs);

// Write the range of a capture to path; empty on success, else a one-line reason. The file is
// written beside the target under a temporary name and renamed over it only when every byte is
// written, so a failed write leaves an earlier file as it was; devices and pipes are written in place.
std::string writeCapture(const std::string& path, Format format, const Capture& capture, Range range = {});
// Whether writeCapture could create path, checked before anything is captured: empty, or the
// reason writeCapture would give. Nothing is left behind.
std::string checkOutput(const std::string& path);
// The same bytes to an open descriptor (1 for standard output), which stays open.
std::string writeCaptureFd(int fd, Format format, const Capture& capture, Range range = {});
// The same bytes to a stream, flushed at the end.
std::string writeCapture(std::ostream& out, Format format, const Capture& capture, Range range = {});

// Terminal view, one text row per channel: an open range shows one sample per column from
// range.first on; a given range is squeezed into the width, a column summarising its samples.
void writeAscii(std::ostream& out, const Capture& capture, Range range, int width);

}  // namespace vantix::exporter
