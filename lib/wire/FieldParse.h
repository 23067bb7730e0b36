// SPDX-License-Identifier: MIT
// The 4-character fields of a circuit file line: the exact rule for one field, and runs of
// fields converted 16 bytes at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lib/wire/CircuitFile.h"

namespace vantix::wire {

// Parse one 3-character field; spaces anywhere are left out, the rest must be 1..3 digits.
ParseStatus parseField(const char* f, uint8_t& value);

// Parse n fields of 4 bytes at p (all 4n bytes readable; the 4th of each is never looked at),
// storing each value in out and adding it to sum. Returns the status of the first refused field;
// out and sum are then partly updated.
ParseStatus parseFields(const char* p, std::size_t n, uint8_t* out, uint32_t& sum);

// Convert the run of regular lines at p (each exactly n >= 4 right-aligned values to 255 with
// separators, then "\n" or "\r\n", and not the text's last line), moving p and out past them and adding to
// sum. Returns how many; the line that stops the run is left to the exact rule, though out may
// already hold some of its values.
std::size_t convertRegularLines(const char*& p, const char* end, std::size_t n, uint8_t*& out, uint32_t& sum);

}  // namespace vantix::wire
