/*
 * Builds the shared kernels for SSE2, or nothing unless KELVANE_SSE2_KERNELS is defined.
 */
#pragma GCC diagnostic ignored "-Wpsabi"  // see vectors.h
#include "targets.h"

#if defined(KELVANE_SSE2_KERNELS)
#include "shifts.h"

#define KELVANE_TARGET sse2
// SSE2 has no byte shuffle instruction (pshufb came with SSSE3), hence the shifts.
#define KELVANE_TARGET_POLICY Shifts
#define KELVANE_TARGET_ATTRIBUTES __attribute__((target("sse2")))
#include "kernels-inl.h"
#endif
