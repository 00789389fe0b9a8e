/*
 * Turns a view into the geometry of one image axis, as a focal length and centre in pixels plus a
 * tilt. `rowView` and `columnView` give the axis that `factorOf` evaluates line by line, while
 * `lineModel` gives the same factor as a straight line in the line number. Both set up their
 * numbers under a `DoubleRounding`, which holds x87 arithmetic to double precision until it goes
 * out of scope.
 */
#include "camera.h"

#include <cmath>
#include <cstring>

#include "params.h"

namespace depthmask {

namespace {

constexpr double kRadiansPerDegree = 3.14159265358979323846 / 180;
constexpr double kHalf = 0.5;

// The fixed view as a camera: the column and row of its axis, and the
// focal lengths that give its extents at unit distance.
constexpr double kFixedCentreColumn = kHalf * kFixedViewWidth;
constexpr double kFixedCentreRow = kHalf * kFixedViewHeight;
constexpr double kFixedWidth = kFixedViewWidth, kFixedHeight = kFixedViewHeight;

// A tilted fixed view is not taken here: it goes through `userAxis` with the fixed constants.
bool usesFixedView(const View& view)
{
    return view.kind == View::Kind::kFixed && view.tilt == 0;
}

struct Intrinsics {
    double focal, centre;
};

// For one axis: across (columns) or up (rows).
Intrinsics intrinsicsOf(const View& view, int lines, bool rows)
{
    switch (view.kind) {
    case View::Kind::kIntrinsics:
        return rows ? Intrinsics{view.fy, view.cy} : Intrinsics{view.fx, view.cx};
    case View::Kind::kAngles: {
        const double degrees = rows ? view.vertical : view.horizontal;
        const double half = kHalf * lines;
        // Half the lines span half the angle: 640 lines over 90 degrees give 320 / tan(45°), a
        // focal length of 320.
        return {half / std::tan(kHalf * degrees * kRadiansPerDegree), half};
    }
    case View::Kind::kFixed:
        break;
    }
    return rows ? Intrinsics{kFixedHeight / kFixedVerticalExtent, kFixedCentreRow}
                : Intrinsics{kFixedWidth / double{kFixedHorizontalExtent}, kFixedCentreColumn};
}

// Out of line, so that its arithmetic stays between the caller's change of the control word and
// its restoring; inlined, the compiler could move it across them.
__attribute__((noinline)) AxisView userAxis(const View& view, int lines, bool rows)
{
    AxisView axis;
    const Intrinsics intrinsics = intrinsicsOf(view, lines, rows);
    axis.fixed = false;
    axis.rows = rows;
    axis.centre = intrinsics.centre;
    axis.focal = intrinsics.focal;
    if (rows && view.tilt != 0) {
        const double angle = view.tilt * kRadiansPerDegree;
        axis.cosine = std::cos(angle);
        axis.sine = std::sin(angle);
    }
    return axis;
}

AxisView axisView(const View& view, int lines, bool rows)
{
    if (usesFixedView(view))
        return AxisView{};
    const DoubleRounding rounding;
    return userAxis(view, lines, rows);
}

__attribute__((noinline)) LineModel modelOf(const View& view, int lines, bool rows)
{
    const AxisView axis = userAxis(view, lines, rows);
    const double toward = rows ? -1 : 1;
    const double slope = toward * axis.cosine / axis.focal;
    return {slope, -slope * axis.centre - axis.sine};
}

}  // namespace

bool AxisView::operator==(const AxisView& o) const
{
    // The doubles compare by their bits: 0.0 and -0.0 differ, and a NaN equals its own copy. Field
    // by field, no padding enters the comparison.
    return fixed == o.fixed && rows == o.rows &&
           std::memcmp(&centre, &o.centre, sizeof centre) == 0 &&
           std::memcmp(&focal, &o.focal, sizeof focal) == 0 &&
           std::memcmp(&cosine, &o.cosine, sizeof cosine) == 0 &&
           std::memcmp(&sine, &o.sine, sizeof sine) == 0;
}

AxisView rowView(const View& view, int lines)
{
    return axisView(view, lines, true);
}

AxisView columnView(const View& view, int lines)
{
    return axisView(view, lines, false);
}

double factorOf(const AxisView& axis, int64_t line)
{
    const double l = static_cast<double>(line);
    const double offset = axis.rows ? axis.centre - l : l - axis.centre;
    return (offset / axis.focal) * axis.cosine - axis.sine;
}

LineModel lineModel(const View& view, int lines, bool rows)
{
    const DoubleRounding rounding;
    return modelOf(view, lines, rows);
}

#if defined(__i386__) && !defined(__SSE2_MATH__)
namespace {
constexpr uint16_t kPrecisionBits = 0x300;  // of the x87 control word
constexpr uint16_t kDoublePrecision = 0x200;
}  // namespace

DoubleRounding::DoubleRounding()
{
    asm volatile("fnstcw %0" : "=m"(m_saved));
    // Only the precision field changes, so rounding mode and exception masks stay: 0x37F becomes
    // 0x27F.
    const uint16_t control = static_cast<uint16_t>((m_saved & ~kPrecisionBits) | kDoublePrecision);
    asm volatile("fldcw %0" : : "m"(control) : "memory");
}

DoubleRounding::~DoubleRounding()
{
    asm volatile("fldcw %0" : : "m"(m_saved) : "memory");
}
#else
DoubleRounding::DoubleRounding() = default;
DoubleRounding::~DoubleRounding() = default;
#endif

}  // namespace depthmask
