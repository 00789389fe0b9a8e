/*
 * Builds the shared kernels for SSE4.1, or nothing unless KELVANE_SSE41_KERNELS is defined.
 */
#pragma GCC diagnostic ignored "-Wpsabi"  // see vectors.h
#include "targets.h"

#if defined(KELVANE_SSE41_KERNELS)
#include "byte_shuffle.h"

#define KELVANE_TARGET sse41
#define KELVANE_TARGET_POLICY ByteShuffle<16>
// This target also turns on SSSE3, which brings the byte shuffle.
#define KELVANE_TARGET_ATTRIBUTES __attribute__((target("sse4.1")))
#include "kernels-inl.h"
#endif
