#include "geometry.h"

#include <cmath>

namespace depthmask {

namespace {

// The pinhole view the box is measured in: a 640 x 480 image whose extent
// at unit distance is 1.1114666 across and 0.8336 up. The view's size is
// fixed and does not follow the image's.
constexpr double kInverseViewHeight = 1.0 / 480;
constexpr double kInverseViewWidth = 1.0 / 640;
constexpr double kVerticalExtent = 0.833599984645844;
constexpr float kHorizontalExtent = 1.1114666f;
constexpr double kHalf = 0.5;

constexpr float kInt32Limit = 2147483648.0f;  // 2^31, exact in a float

// The depths for which a predicate that is monotone in the depth holds:
// all, none, or a range that reaches one end of 0..kMaxDepth. The search for
// where the answer changes starts at a guess and widens from there, so a
// close guess takes a few steps and a wrong one (even NaN) only more.
template <typename Predicate>
DepthRange monotoneRange(Predicate holds, double guess)
{
    const bool atNearest = holds(0);
    const bool atFarthest = holds(kMaxDepth);
    if (atNearest == atFarthest)
        return atNearest ? kAllDepths : kNoDepths;
    int32_t sameAsNearest = 0;
    int32_t sameAsFarthest = kMaxDepth;
    const int32_t start =
        guess > 0 && guess < kMaxDepth ? static_cast<int32_t>(guess) : kMaxDepth / 2;
    if (holds(start) == atNearest) {
        sameAsNearest = start;
        for (int32_t step = 1; sameAsFarthest - sameAsNearest > 1; step *= 2) {
            const int32_t probe = std::min(sameAsNearest + step, sameAsFarthest - 1);
            if (holds(probe) != atNearest) {
                sameAsFarthest = probe;
                break;
            }
            sameAsNearest = probe;
        }
    } else {
        sameAsFarthest = start;
        for (int32_t step = 1; sameAsFarthest - sameAsNearest > 1; step *= 2) {
            const int32_t probe = std::max(sameAsFarthest - step, sameAsNearest + 1);
            if (holds(probe) == atNearest) {
                sameAsNearest = probe;
                break;
            }
            sameAsFarthest = probe;
        }
    }
    while (sameAsFarthest - sameAsNearest > 1) {
        const int32_t mid = sameAsNearest + (sameAsFarthest - sameAsNearest) / 2;
        if (holds(mid) == atNearest)
            sameAsNearest = mid;
        else
            sameAsFarthest = mid;
    }
    return atNearest ? DepthRange{0, sameAsNearest} : DepthRange{sameAsFarthest, kMaxDepth};
}

// Whether the coordinate, factor x depth rounded to the extended format,
// lies above (`kSign` 1) or below (-1) a bound. The double product of the
// double nearest the factor is within 2^-51 of the coordinate's magnitude
// (two roundings to 53 bits, one to 64); where it clears the bound by far
// more than that, it decides, and only a depth next to where the
// coordinate crosses the bound (or a NaN bound) takes the exact product.
constexpr double kCertainShare = 0x1p-40;

// Out of line, as the search that needs it, so that the common path keeps
// to a few registers and saves none.
template <int kSign>
__attribute__((noinline)) bool exactlyBeyond(const LineFactor& factor, int32_t depth, float bound)
{
    const Extended coordinate = factor.exact * Extended(depth);
    return kSign > 0 ? coordinate > bound : coordinate < bound;
}

template <int kSign>
bool beyondBound(const LineFactor& factor, int32_t depth, float bound)
{
    const double estimate = factor.approximate * depth;
    const double clearance = kSign * (estimate - bound);
    const double doubt = std::fabs(estimate) * kCertainShare;
    if (clearance > doubt)
        return true;
    if (clearance < -doubt)
        return false;
    return exactlyBeyond<kSign>(factor, depth, bound);
}

// The search for a line whose crossing lies beyond the depths, or that the
// two depths around the estimate do not settle.
template <int kSign>
__attribute__((noinline)) DepthRange searchBeyond(const LineFactor& factor, float bound,
                                                  double guess)
{
    return monotoneRange([&](int32_t v) { return beyondBound<kSign>(factor, v, bound); }, guess);
}

}  // namespace

LineFactor lineFactor(Extended factor)
{
    const double approximate = factor.toDouble();
    return {factor, approximate, 1 / approximate};
}

namespace {

// The depths whose coordinate lies beyond a bound, searched from where the
// double estimate crosses it: where the answer changes between the two
// depths around that crossing, as it nearly always does, they decide.
template <int kSign>
DepthRange beyond(const LineFactor& factor, float bound)
{
    // The coordinate is 0 at depth 0 and grows with the depth toward its
    // factor's side: a bound on the other side, it is beyond all along
    // (growing beyond) or never (growing away).
    const double side = kSign * bound;
    const bool growsBeyond = (factor.approximate > 0) == (kSign > 0);
    if (growsBeyond && side < 0)
        return kAllDepths;
    if (!growsBeyond && side >= 0)
        return kNoDepths;
    const auto holds = [&](int32_t v) { return beyondBound<kSign>(factor, v, bound); };
    const double guess = bound * factor.inverse;
    if (guess >= 0 && guess < kMaxDepth) {
        const int32_t before = static_cast<int32_t>(guess);
        const bool atBefore = holds(before), atAfter = holds(before + 1);
        if (atBefore != atAfter)
            return atAfter ? DepthRange{before + 1, kMaxDepth} : DepthRange{0, before};
    }
    return searchBeyond<kSign>(factor, bound, guess);
}

}  // namespace

DepthRange above(const LineFactor& factor, float lower)
{
    return beyond<1>(factor, lower);
}

DepthRange below(const LineFactor& factor, float upper)
{
    return beyond<-1>(factor, upper);
}

int32_t truncateLimit(float limit)
{
    if (std::isnan(limit))
        return 0;
    if (limit >= kInt32Limit)
        return INT32_MAX;
    if (limit <= -kInt32Limit)
        return INT32_MIN;
    return static_cast<int32_t>(limit);
}

DepthRange bandOf(float lo_thresh, float hi_thresh)
{
    return {truncateLimit(lo_thresh), truncateLimit(hi_thresh)};
}

Extended rowFactor(int64_t row)
{
    return (Extended(kHalf) - Extended(row) * Extended(kInverseViewHeight)) *
           Extended(kVerticalExtent);
}

Extended columnFactor(int64_t column)
{
    return (Extended(column) * Extended(kInverseViewWidth) - Extended(kHalf)) *
           Extended(double{kHorizontalExtent});
}

Extended sceneY(int64_t row, int32_t depth)
{
    return rowFactor(row) * Extended(depth);
}

Extended sceneX(int64_t column, int32_t depth)
{
    return columnFactor(column) * Extended(depth);
}

}  // namespace depthmask
