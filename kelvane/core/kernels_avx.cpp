/*
 * Builds the kernels of kernels-inl.h for AVX, or nothing unless KELVANE_AVX_KERNELS is defined.
 */
#pragma GCC diagnostic ignored "-Wpsabi"  // see vectors.h
#include "targets.h"

#if defined(KELVANE_AVX_KERNELS)
#include "byte_shuffle.h"

#define KELVANE_TARGET avx
// AVX widens only floating-point vectors to 32 bytes, so integer lanes stay at 16.
#define KELVANE_TARGET_POLICY ByteShuffle<16, true>
#define KELVANE_TARGET_ATTRIBUTES __attribute__((target("avx")))
#include "kernels-inl.h"
#endif
