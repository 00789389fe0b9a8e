// Depths, the ranges of them that the passes let through, and the band the
// two limits make.
#ifndef KELVANE_CORE_DEPTHS_H
#define KELVANE_CORE_DEPTHS_H

#include <algorithm>
#include <cstdint>

namespace depthmask {

constexpr int32_t kMaxDepth = 0xFFFF;

// A closed range of depths; empty when lo > hi.
struct DepthRange {
    int32_t lo;
    int32_t hi;
    bool operator==(const DepthRange& o) const { return lo == o.lo && hi == o.hi; }
};

constexpr DepthRange kAllDepths{0, kMaxDepth};
constexpr DepthRange kNoDepths{1, 0};

inline bool isEmpty(DepthRange r)
{
    return r.lo > r.hi;
}

inline DepthRange intersect(DepthRange a, DepthRange b)
{
    return {std::max(a.lo, b.lo), std::min(a.hi, b.hi)};
}

// Without branches: the plan of the rows asks it in searches whose answers
// follow no pattern.
inline bool holdsAll(DepthRange outer, DepthRange inner)
{
    return (inner.lo > inner.hi) | ((inner.lo >= outer.lo) & (inner.hi <= outer.hi));
}

// Whether two non-empty ranges share a depth; without branches, as above.
inline bool meets(DepthRange a, DepthRange b)
{
    return (a.lo <= b.hi) & (a.hi >= b.lo);
}

// Truncates a limit toward zero to a 32-bit signed integer. Values beyond
// the range saturate; NaN, which no message lets through, acts as 0.
int32_t truncateLimit(float limit);

// The band of depths that the two limits let through, truncated.
DepthRange bandOf(float lo_thresh, float hi_thresh);

}  // namespace depthmask

#endif
