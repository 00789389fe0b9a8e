// The vectors the passes work on, and the operations on them that every
// instruction set shares.
#ifndef KELVANE_CORE_VECTORS_H
#define KELVANE_CORE_VECTORS_H

#include <cstddef>
#include <cstdint>

// The vector helpers are always inlined into the kernels, so no vector
// crosses a call and the calling convention for them does not matter. GCC
// warns that it differs where the baseline lacks the instruction set, and
// does so where a file ends: the kernels' files turn -Wpsabi off for
// themselves, and no file that only includes this header loses it.
#define KELVANE_INLINE __attribute__((always_inline)) inline
// Lambdas too: one left out of line would be built for the baseline.
#define KELVANE_LAMBDA_INLINE __attribute__((always_inline))

namespace depthmask {

// A pass is branch-free integer work on whole vectors of pixels: RGBA
// pixels in 32-bit lanes, YUV pixels in 16-bit lanes. A lane holds the
// depth; comparisons give all-ones or all-zero lanes, which double as the
// white and clear outcomes. The width of a vector is the instruction set's
// (see shifts.h and byte_shuffle.h); the kernels are written once for any width.
template <typename Lane, size_t kBytes>
struct VectorType {
    typedef Lane type __attribute__((vector_size(kBytes)));
};
template <typename Lane, size_t kBytes>
using Vec = typename VectorType<Lane, kBytes>::type;
// Other lanes in a vector of the same width.
template <typename Lane, typename V>
using LanesLike = Vec<Lane, sizeof(V)>;

template <typename V>
KELVANE_INLINE V wrappingAdd(const V& a, const V& b)
{
    using U = LanesLike<uint32_t, V>;
    return reinterpret_cast<V>(reinterpret_cast<U>(a) + reinterpret_cast<U>(b));
}

template <typename V>
KELVANE_INLINE V wrappingSub(const V& a, const V& b)
{
    using U = LanesLike<uint32_t, V>;
    return reinterpret_cast<V>(reinterpret_cast<U>(a) - reinterpret_cast<U>(b));
}

template <typename Vector>
KELVANE_INLINE Vector vectorMax(const Vector& a, const Vector& b)
{
    return a > b ? a : b;
}

template <typename Vector>
KELVANE_INLINE Vector vectorMin(const Vector& a, const Vector& b)
{
    return a < b ? a : b;
}

}  // namespace depthmask

#endif
