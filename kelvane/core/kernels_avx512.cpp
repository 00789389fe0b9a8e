#pragma GCC diagnostic ignored "-Wpsabi"  // see vectors.h
#include "targets.h"

#if defined(KELVANE_AVX512_KERNELS)
// AVX-512's comparisons give masks, of a type of their own: a helper
// defined for the baseline gives the baseline's type, which GCC then takes
// apart lane by lane wherever the helper is inlined into these kernels. So
// everything this file defines is compiled for AVX-512; it lives in the
// kernels' namespace or is inlined, which the build checks (`make check`
// fails where this file's object defines a symbol that another could take).
#include <algorithm>
#include <array>
#include <cstring>
#include <type_traits>
#include <utility>
#include <vector>

#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx512cd,avx512dq,avx512vl,avx2,bmi,bmi2,lzcnt")
#include "byte_shuffle.h"

#define KELVANE_TARGET avx512
#define KELVANE_TARGET_POLICY ByteShuffle<64>
#define KELVANE_TARGET_ATTRIBUTES \
    __attribute__((target("avx512f,avx512bw,avx512cd,avx512dq,avx512vl,avx2,bmi,bmi2,lzcnt")))
#include "kernels-inl.h"
#pragma GCC pop_options
#endif
