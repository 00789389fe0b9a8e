/*
 * Builds the shared kernels for 32-bit ARM with NEON; on 64-bit ARM the baseline has it.
 */
#pragma GCC diagnostic ignored "-Wpsabi"  // see vectors.h
#include "targets.h"

#if defined(KELVANE_NEON_KERNELS)
#include "byte_shuffle.h"

#define KELVANE_TARGET neon
#define KELVANE_TARGET_POLICY ByteShuffle<16>
#define KELVANE_TARGET_ATTRIBUTES __attribute__((target("fpu=neon")))
#include "kernels-inl.h"
#endif
