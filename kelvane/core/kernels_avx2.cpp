/*
 * Builds the shared kernels for AVX2, or nothing unless KELVANE_AVX2_KERNELS is defined.
 */
#pragma GCC diagnostic ignored "-Wpsabi"  // see vectors.h
#include "targets.h"

#if defined(KELVANE_AVX2_KERNELS)
#include "byte_shuffle.h"

#define KELVANE_TARGET avx2
// As wide as kWidestVectorBytes, which pads the column tables: wider vectors need that raised.
#define KELVANE_TARGET_POLICY ByteShuffle<32>
#define KELVANE_TARGET_ATTRIBUTES __attribute__((target("avx2")))
#include "kernels-inl.h"
#endif
