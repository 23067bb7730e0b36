// SPDX-License-Identifier: MIT
// Times and frequencies as people type them and as sigrok writes them, read with one grammar by
// every part (the command line, the session, the virtual instrument's options, the sigrok reader)
// and written by one module (exact texts for files, six digits for the viewer's readouts):
//   [spaces] number [spaces] unit [spaces]
// number: decimal digits with an optional fraction ("2", "2.5", ".5"); the unit in any case.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantix::units {

// A time in whole nanoseconds; the unit is required: ns, us, µs (U+00B5 or U+03BC), ms or s.
// Nullopt when malformed, not a whole number of nanoseconds, or beyond int64.
std::optional<int64_t> parseTimeNs(std::string_view text);

// A frequency in whole hertz: the unit is Hz, kHz, MHz or GHz, or the prefix alone ("2M", "10k"),
// or none (hertz), as sigrok writes rates. Nullopt when malformed, finer than one hertz, or beyond
// uint64.
std::optional<uint64_t> parseFrequencyHz(std::string_view text);

// "200 MHz", "400 kHz", "333333333 Hz": the largest prefix that divides the frequency exactly.
std::string frequencyText(uint64_t hz);
// "5 ns", "1 us", "25 ms": the largest of ns, us and ms that divides the time exactly.
std::string timeText(int64_t ns);

// A measured duration, six significant digits: "8.68056 µs", "250 ms", "5 ns", "2.5 s".
std::string secondsText(double seconds);
// A measured frequency, six significant digits: "115.207 kHz".
std::string hertzText(double hertz);

// The unit a scale up to seconds long reads in: 0 (s), -3 (ms), -6 (µs) or -9 (ns), the largest
// not above it, so a time axis to 3.2 ms reads "0.5 ms … 3.0 ms", not "500 µs … 3000 µs".
int scaleUnitExponent(double seconds);
// seconds in the unit 10^unitExponent s with a fixed number of decimals: "1.5 ms", "250 ns".
std::string scaleText(double seconds, int unitExponent, int decimals);

}  // namespace vantix::units
