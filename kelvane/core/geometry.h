// Where a pixel lies in the scene: the back-projection of its row and
// column that the box is measured in, and the depths of each line that lie
// inside the box.
#ifndef KELVANE_CORE_GEOMETRY_H
#define KELVANE_CORE_GEOMETRY_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "camera.h"
#include "depths.h"
#include "extended.h"
#include "kernel_kind.h"

namespace depthmask {

// The back-projection through the fixed 640 x 480 pinhole view, in the x87
// extended format and in the fixed order of evaluation: the factor of a row
// (or column) first, then its product with the depth. `row` and `column`
// count from 1 at the start of the buffer.
Extended rowFactor(int64_t row);
Extended columnFactor(int64_t column);
Extended sceneY(int64_t row, int32_t depth);
Extended sceneX(int64_t column, int32_t depth);

// The factor of a row or a column, and the nearest double to it, which
// decides most comparisons of its products without the extended format.
// Measured through a camera of the user's, the factor is that double and
// its coordinate the double product (`inDouble`).
struct LineFactor {
    Extended exact;
    double approximate;
    double inverse;  // of the approximation: where to start a search
    bool inDouble;
};
LineFactor lineFactor(Extended factor);
LineFactor lineFactor(double factor);

// The depths whose coordinate, factor x depth, lies strictly above
// `lower`, and those whose coordinate lies strictly below `upper`; a NaN
// bound fails every comparison and so lets nothing through. The coordinate
// is monotone in the depth, so each is one range, and the depths strictly
// between the bounds are their intersection.
DepthRange above(const LineFactor& factor, float lower);
DepthRange below(const LineFactor& factor, float upper);

// The factors of all the lines of an axis, and their inverses rounded to
// floats in an array of their own, so that the estimates of several lines
// are computed at once.
class LineFactors {
public:
    // Through `axis`, or where it is the fixed view, by `fixedFactor`.
    void assign(size_t lines, const AxisView& axis, Extended (*fixedFactor)(int64_t));
    size_t size() const { return m_factors.size(); }
    const LineFactor& operator[](size_t line) const { return m_factors[line]; }
    const float* inverseEstimates() const { return m_inverseEstimates.data(); }
    // The lines whose inverse estimate is positive (a factor of +0 has an
    // infinite one), and whether they lie next to each other, as they do
    // where the factors grow or fall along the axis.
    size_t positiveFirst() const { return m_positiveFirst; }
    size_t positiveEnd() const { return m_positiveEnd; }
    bool positivesTogether() const { return m_positivesTogether; }
    // Whether every inverse estimate is a float of full precision (or, for
    // a factor of 0, infinite), as the searches side by side need. A
    // camera of the user's can make factors whose estimates are not (huge,
    // tiny or infinite ones): then every line is searched alone.
    bool estimatesHold() const { return m_estimatesHold; }

private:
    std::vector<LineFactor> m_factors;
    std::vector<float> m_inverseEstimates;
    size_t m_positiveFirst = 0, m_positiveEnd = 0;
    bool m_positivesTogether = false;
    bool m_estimatesHold = true;
};

// The kernels that find the ranges of the lines `from`..`end` - 1 of an
// axis above a lower bound (sign 1) or below an upper one (-1), where the
// bound lies on the side of 0 that the coordinate grows toward (`growing`)
// or on the other, into `out`: above() or below() for each, found side by
// side from the lines' estimates.
struct SettleKernels
    : KernelKind<void(const LineFactors& lines, float bound, DepthRange* out, size_t from,
                      size_t end),
                 1, 4> {
    static constexpr size_t ruleOf(int sign, bool growing)
    {
        return (sign > 0 ? 2 : 0) | (growing ? 1 : 0);
    }
    static constexpr int signOf(size_t rule) { return (rule & 2) ? 1 : -1; }
    static constexpr bool growingOf(size_t rule) { return (rule & 1) != 0; }
};

// above() and below() for every line, into `out`: the same ranges, found
// for most lines by the `settlers` (where given: an instruction set whose
// floats do not round as floats has none). Where `before` is given, `out`
// holds the ranges for that bound, and the lines whose range does not hang
// on the bound's value, only on its side of 0, keep theirs.
void aboveEach(const LineFactors& lines, float lower, const float* before, DepthRange* out,
               const SettleKernels::Table* settlers);
void belowEach(const LineFactors& lines, float upper, const float* before, DepthRange* out,
               const SettleKernels::Table* settlers);

}  // namespace depthmask

#endif
