#include "geometry.h"

#include <algorithm>
#include <cmath>

namespace depthmask {

namespace {

// The fixed view's size does not follow the image's.
constexpr double kInverseViewHeight = 1.0 / kFixedViewHeight;
constexpr double kInverseViewWidth = 1.0 / kFixedViewWidth;
constexpr double kHalf = 0.5;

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
    // In double precision the estimate is the coordinate: only its sign
    // against the bound counts, and where it is neither above nor below
    // (equal, or a NaN bound) it is not beyond.
    const double doubt = factor.inDouble ? 0 : std::fabs(estimate) * kCertainShare;
    if (clearance > doubt)
        return true;
    if (clearance < -doubt)
        return false;
    return !factor.inDouble && exactlyBeyond<kSign>(factor, depth, bound);
}

// The search for a line whose crossing lies beyond the depths, or that the
// two depths around the estimate do not settle.
template <int kSign>
__attribute__((noinline)) DepthRange searchBeyond(const LineFactor& factor, float bound,
                                                  double guess)
{
    return monotoneRange([&](int32_t v) { return beyondBound<kSign>(factor, v, bound); }, guess);
}

// The depths whose coordinate lies beyond a bound, searched from where the
// double estimate crosses it: where the answer changes between the two
// depths around that crossing, as it nearly always does, they decide.
template <int kSign>
DepthRange beyond(const LineFactor& factor, float bound)
{
    // The coordinate is 0 at depth 0 and grows with the depth toward its
    // factor's side: a bound on the other side, it is beyond all along
    // (growing beyond) or never (growing away). A factor of 0, or a NaN one
    // (from a camera's NaN), grows neither way and goes to the search; an
    // infinite one (from a focal length of 0) has a NaN coordinate at depth
    // 0, which is never beyond.
    const double side = kSign * bound;
    const bool growsBeyond = kSign > 0 ? factor.approximate > 0 : factor.approximate < 0;
    if (growsBeyond && side < 0)
        return std::isinf(factor.approximate) ? DepthRange{1, kMaxDepth} : kAllDepths;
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

// Only the lines of one sign of factor search (see settle-inl.h); the others
// hold all depths or none, which they held already where the bound before
// lay on the same side of 0.
template <int kSign, bool kGrowing>
void settleSide(const LineFactors& lines, float bound, DepthRange* out, bool othersHold,
                const SettleKernels::Table& settlers)
{
    const SettleKernels::Kernel settle = settlers[0][SettleKernels::ruleOf(kSign, kGrowing)];
    const size_t count = lines.size();
    if (!lines.positivesTogether()) {
        settle(lines, bound, out, 0, count);
        return;
    }
    const size_t first = lines.positiveFirst(), end = lines.positiveEnd();
    const DepthRange other = kGrowing ? kNoDepths : kAllDepths;
    const auto fill = [&](size_t from, size_t to) {
        if (!othersHold)
            std::fill(out + from, out + to, other);
    };
    if ((kSign > 0) == kGrowing) {
        fill(0, first);
        settle(lines, bound, out, first, end);
        fill(end, count);
    } else {
        settle(lines, bound, out, 0, first);
        fill(first, end);
        settle(lines, bound, out, end, count);
    }
}

// Lines whose estimates do not hold (see LineFactors), or where no kernel
// settles them side by side, are neither searched side by side nor told
// apart by the sign of their estimates, which may not be their factors'
// (an infinite factor has an inverse of 0): each is searched alone.
template <int kSign>
void beyondEach(const LineFactors& lines, float bound, const float* before, DepthRange* out,
                const SettleKernels::Table* settlers)
{
    const float side = kSign * bound;
    const float sideBefore = before ? kSign * *before : NAN;
    if (!lines.estimatesHold() || settlers == nullptr)
        for (size_t line = 0; line < lines.size(); ++line)
            out[line] = beyond<kSign>(lines[line], bound);
    else if (side >= 0)
        settleSide<kSign, true>(lines, bound, out, sideBefore >= 0, *settlers);
    else if (side < 0)
        settleSide<kSign, false>(lines, bound, out, sideBefore < 0, *settlers);
    else
        for (size_t line = 0; line < lines.size(); ++line)
            out[line] = beyond<kSign>(lines[line], bound);
}

}  // namespace

LineFactor lineFactor(Extended factor)
{
    const double approximate = factor.toDouble();
    return {factor, approximate, 1 / approximate, false};
}

// The extended factor is never read: the double decides alone.
LineFactor lineFactor(double factor)
{
    return {Extended(), factor, 1 / factor, true};
}

DepthRange above(const LineFactor& factor, float lower)
{
    return beyond<1>(factor, lower);
}

DepthRange below(const LineFactor& factor, float upper)
{
    return beyond<-1>(factor, upper);
}

void LineFactors::assign(size_t lines, const AxisView& axis, Extended (*fixedFactor)(int64_t))
{
    m_factors.resize(lines);
    m_inverseEstimates.resize(lines);
    m_estimatesHold = true;
    for (size_t line = 0; line < lines; ++line) {
        const int64_t counted = static_cast<int64_t>(line) + 1;
        const LineFactor factor =
            axis.fixed ? lineFactor(fixedFactor(counted)) : lineFactor(factorOf(axis, counted));
        const float estimate = static_cast<float>(factor.inverse);
        m_factors[line] = factor;
        m_inverseEstimates[line] = estimate;
        const int kind = std::fpclassify(estimate);
        m_estimatesHold = m_estimatesHold && (kind == FP_NORMAL ||
                                              (kind == FP_INFINITE && factor.approximate == 0));
    }
    const auto positive = [&](size_t line) { return m_inverseEstimates[line] > 0; };
    size_t first = 0;
    while (first < lines && !positive(first))
        ++first;
    size_t end = first;
    while (end < lines && positive(end))
        ++end;
    m_positiveFirst = first;
    m_positiveEnd = end;
    m_positivesTogether = true;
    for (size_t line = end; line < lines; ++line)
        m_positivesTogether = m_positivesTogether && !positive(line);
}

void aboveEach(const LineFactors& lines, float lower, const float* before, DepthRange* out,
               const SettleKernels::Table* settlers)
{
    beyondEach<1>(lines, lower, before, out, settlers);
}

void belowEach(const LineFactors& lines, float upper, const float* before, DepthRange* out,
               const SettleKernels::Table* settlers)
{
    beyondEach<-1>(lines, upper, before, out, settlers);
}

Extended rowFactor(int64_t row)
{
    return (Extended(kHalf) - Extended(row) * Extended(kInverseViewHeight)) *
           Extended(kFixedVerticalExtent);
}

Extended columnFactor(int64_t column)
{
    return (Extended(column) * Extended(kInverseViewWidth) - Extended(kHalf)) *
           Extended(double{kFixedHorizontalExtent});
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
