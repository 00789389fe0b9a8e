// How the vector passes hold a range of depths in the lanes of a vector,
// and the widest vector they use.
#ifndef KELVANE_CORE_LANE_FORMS_H
#define KELVANE_CORE_LANE_FORMS_H

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "depths.h"

namespace depthmask {

// How the vector passes hold a range of depths in a lane.
//
// RGBA lanes are 32 bits wide and compare strictly with the depths just
// outside the range (lo - 1 and hi + 1), which fit a lane for every range.
//
// YUV lanes are 16 bits wide and hold a depth offset by 2^15, so that signed
// comparisons order them as the depths. The depths just outside 0..65535 do
// not fit, so the strict form clamps the range to 1..65534 first; that is
// exact whenever the band itself lies within 1..65534, as it does unless a
// limit reaches 0 or 65535. Such a band takes the inclusive full-range form.
// A band that ends below 2^15 - 1, as nearly every band does, lets YUV lanes
// hold the depths as they are, without the offset: deeper pixels read as
// negative there, below every lane, and fail as they should. Unless labels
// count (a labelled pixel beyond the band passes), RGBA lanes then hold the
// depth in their upper half and whatever bytes 2 and 3 hold in the lower,
// which saves clearing them: the ranges' ends are scaled to match.
struct Bounds {
    int32_t lo, hi;
};

// The forms a pass holds its pixels in: a format, narrowed where the band
// allows. Each has its kernels and its row plan.
enum class LaneForm : unsigned { kRGBA, kRGBANear, kYUV, kYUVNear, kYUVFullRange };
constexpr size_t kLaneFormCount = 5;

constexpr int32_t kLaneOffset16 = 0x8000;
constexpr int32_t kNearDepthMax = INT16_MAX - 1;  // the deepest far limit for those forms
constexpr int32_t kHalfLane32 = 0x10000;

// Clamping each end to first..last + 1 (or first - 1..last) keeps a range
// that holds no depth of first..last empty there, and the lane values in
// reach.
inline Bounds strictBounds(DepthRange r, int32_t first, int32_t last, int32_t offset)
{
    const int32_t lo = std::clamp(r.lo, first, last + 1);
    const int32_t hi = std::clamp(r.hi, first - 1, last);
    return {lo - 1 - offset, hi + 1 - offset};
}

inline Bounds strictBounds32(DepthRange r)
{
    return strictBounds(r, 0, kMaxDepth, 0);
}

inline Bounds strictBounds16(DepthRange r)
{
    return strictBounds(r, 1, kMaxDepth - 1, kLaneOffset16);
}

inline Bounds nearBounds16(DepthRange r)
{
    return strictBounds(r, 0, kNearDepthMax, 0);
}

// A lane above lo - 1 in its upper half is above (lo - 1) x 2^16 + 0xFFFF,
// and one below hi + 1 there is below (hi + 1) x 2^16.
inline Bounds nearBounds32(DepthRange r)
{
    const Bounds b = strictBounds(r, 0, kNearDepthMax, 0);
    return {b.lo * kHalfLane32 + (kHalfLane32 - 1), b.hi * kHalfLane32};
}

inline Bounds inclusiveBounds16(DepthRange r)
{
    const DepthRange c{std::max(r.lo, 0), std::min(r.hi, kMaxDepth)};
    if (c.lo > c.hi)
        return {INT16_MAX, INT16_MIN};
    return {c.lo - kLaneOffset16, c.hi - kLaneOffset16};
}

// RGBA passes test the band as one range: a lane moved by `offset`
// (wrapping) lies at or below `last` only if it was in the band, for the
// lanes in the band are those of one interval, which the move takes to the
// lowest signed values. What a row or a column lets through lies below a
// limit of its own in the same form, so that a pixel kept is one comparison
// away. Strict lanes only. `last` is read only by the passes that invert
// without labels, and needs a band that holds a depth: without labels, a pass
// whose band holds none fills the image instead.
struct ShiftedBand {
    int32_t offset, last;
};

// Whether strict lanes hold a depth: they lie two apart or more.
inline bool holdsDepth(Bounds b)
{
    return int64_t{b.hi} - b.lo > 1;
}

inline int32_t wrapToLane(int64_t value)
{
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
}

inline ShiftedBand shiftedBand(Bounds band)
{
    const int64_t first = int64_t{band.lo} + 1;
    const int64_t size = int64_t{band.hi} - first;
    return {wrapToLane(int64_t{INT32_MIN} - first), wrapToLane(int64_t{INT32_MIN} + size - 1)};
}

// The limit below which a moved lane is kept, for the lanes below `hi`
// that are not too near. A labelled pixel is never too far, so an end beyond
// the band stays where it is. The lowest lane moved up by the count of
// lanes from the band's first up to `hi`, in 32-bit steps, so that the
// plan's loop over the columns runs in vectors on any instruction set.
inline int32_t shiftedLimit(Bounds band, int32_t hi)
{
    const uint32_t below = hi > band.lo ? uint32_t(hi) - uint32_t(band.lo) - 1 : 0;
    return static_cast<int32_t>(uint32_t{0x80000000} + below);
}

// The widest vector of any instruction set: the column tables are padded,
// and the plan's lanes aligned, for it.
constexpr size_t kWidestVectorBytes = 64;
constexpr size_t kLanePadding = kWidestVectorBytes / 2;  // the most pixels in a vector

}  // namespace depthmask

#endif
