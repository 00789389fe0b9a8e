// The instruction sets a build has kernels for: its baseline (what every
// processor of its kind runs) and those that a processor of its kind may
// have more, chosen at run time.
#ifndef KELVANE_CORE_TARGETS_H
#define KELVANE_CORE_TARGETS_H

#if defined(__x86_64__)
#define KELVANE_BASELINE_SET InstructionSet::kSse2
#define KELVANE_SSE41_KERNELS 1
#define KELVANE_AVX_KERNELS 1
#define KELVANE_AVX2_KERNELS 1
#define KELVANE_AVX512_KERNELS 1
#elif defined(__i386__)
// Debian's 32-bit x86 baseline has no SSE2.
#define KELVANE_BASELINE_SET InstructionSet::kPortable
#define KELVANE_SSE2_KERNELS 1
#define KELVANE_SSE41_KERNELS 1
#define KELVANE_AVX_KERNELS 1
#define KELVANE_AVX2_KERNELS 1
#define KELVANE_AVX512_KERNELS 1
#elif defined(__aarch64__)
#define KELVANE_BASELINE_SET InstructionSet::kNeon
#elif defined(__arm__) && defined(__linux__)
// Debian's armhf baseline has no NEON; the kernel says whether it is there.
#define KELVANE_BASELINE_SET InstructionSet::kPortable
#define KELVANE_NEON_KERNELS 1
#else
#define KELVANE_BASELINE_SET InstructionSet::kPortable
#endif

#endif
