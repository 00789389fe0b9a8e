// The camera of the user's that the box can be measured through: per axis,
// the factor that a line's coordinate is of its depth, in double precision.
#ifndef KELVANE_CORE_CAMERA_H
#define KELVANE_CORE_CAMERA_H

#include <cstdint>

namespace depthmask {

struct View;

// The fixed view: a 640 x 480 pinhole image whose extent at unit distance
// is 1.1114666 across and 0.8336 up, looking straight ahead, whatever the
// image's size. The extents are a float's and a double's as they are
// written here, not the nearest to those decimals.
constexpr int kFixedViewWidth = 640, kFixedViewHeight = 480;
constexpr float kFixedHorizontalExtent = 1.1114666f;
constexpr double kFixedVerticalExtent = 0.833599984645844;

// How the lines of one axis are back-projected. `fixed`: through the fixed
// view, in the extended format. Otherwise a line's factor is
//   ((line - centre) / focal) x cosine - sine      for columns,
//   ((centre - line) / focal) x cosine - sine      for rows,
// each step rounded to a double, and its coordinate the double product of
// the factor and the depth. Columns have a cosine of 1 and a sine of 0, so
// that they keep (line - cx) / fx; rows turn by the tilt.
struct AxisView {
    bool fixed = true;
    bool rows = false;
    double centre = 0, focal = 1, cosine = 1, sine = 0;
    bool operator==(const AxisView& o) const;
    bool operator!=(const AxisView& o) const { return !(*this == o); }
};

// An axis of `lines` lines (the image's height for rows, its width for
// columns) as `view` measures it.
AxisView rowView(const View& view, int lines);
AxisView columnView(const View& view, int lines);

// Counted from 1, as the box counts rows and columns.
double factorOf(const AxisView& axis, int64_t line);

// A line's factor as slope x line + offset, the line counted from 1, for
// any view the fixed one included: for numbers that steer, which need no
// more than a double's precision and may be summed over lines first.
struct LineModel {
    double slope = 0, offset = 0;
};
LineModel lineModel(const View& view, int lines, bool rows);

// On 32-bit x86 without SSE2 arithmetic the x87 rounds every result to a
// 64-bit significand and keeps it so until it happens to be stored, so a
// double computed there is neither the double the arithmetic above writes
// down nor the same from one build to the next. While one of these lives,
// the x87 rounds to 53 bits, as a double does; the values the box meets
// stay far inside a double's exponent range, where that is all the
// difference. Elsewhere it does nothing. The arithmetic belongs in
// functions it calls (not inlined), which the compiler cannot move across
// the switch.
class DoubleRounding {
public:
    DoubleRounding();
    ~DoubleRounding();
    DoubleRounding(const DoubleRounding&) = delete;
    DoubleRounding& operator=(const DoubleRounding&) = delete;

private:
    [[maybe_unused]] uint16_t m_saved = 0;
};

}  // namespace depthmask

#endif
