// The kernels for what every processor of the build's kind runs: on 64-bit
// ARM that is NEON, whose byte shuffle decodes a pixel in one instruction.
#pragma GCC diagnostic ignored "-Wpsabi"  // see vectors.h
#include "targets.h"

#if defined(__aarch64__)
#include "byte_shuffle.h"
#define KELVANE_TARGET_POLICY ByteShuffle<16>
#else
#include "shifts.h"
#define KELVANE_TARGET_POLICY Shifts
#endif

#define KELVANE_TARGET baseline
#define KELVANE_TARGET_ATTRIBUTES
#include "kernels-inl.h"
