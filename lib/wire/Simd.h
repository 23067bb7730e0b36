// SPDX-License-Identifier: MIT
// Which vector paths this build has: SSE2 where the target has it and the build did not turn the
// vector paths off (VANTIX_NO_SIMD); otherwise the scalar paths alone, on any processor.
#pragma once

#if defined(__SSE2__) && !defined(VANTIX_NO_SIMD)
#define VANTIX_SSE2 1
#include <emmintrin.h>
#endif
