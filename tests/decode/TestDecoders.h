// SPDX-License-Identifier: MIT
// Adds the tests' own decoders (a decoder that raises) to libsigrokdecode's search path; it is read
// once, when the library starts, so this runs before any test.
#pragma once

#include <cstdlib>

namespace vantix::decode::test {

inline const bool kTestDecodersAdded = setenv("SIGROKDECODE_DIR", VANTIX_TEST_DECODERS, 1) == 0;

}  // namespace vantix::decode::test
