// SPDX-License-Identifier: MIT
// Which vector paths this build has: SSE2 where the target has it and the build did not leave the
// vector paths out (VANTIX_NO_SIMD, for processors without SSE2). The scalar paths are always
// built; a switch chooses between them at run time, so one build checks both against each other.
#pragma once

#if defined(__SSE2__) && !defined(VANTIX_NO_SIMD)
#define VANTIX_SSE2 1
#include <emmintrin.h>
#endif

namespace vantix::wire {

/// Whether the conversions take their vector paths (true by default where the build has them).
bool simdEnabled();
/// Choose the vector paths (true) or the scalar paths (false); ignored without vector paths.
void setSimdEnabled(bool on);

}  // namespace vantix::wire
