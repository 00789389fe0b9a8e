#include "trim_tables.h"

#include <cstring>

namespace depthmask {

namespace {

bool sameBits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool sameView(const View& a, const View& b)
{
    const float as[] = {a.fx, a.fy, a.cx, a.cy, a.horizontal, a.vertical, a.tilt};
    const float bs[] = {b.fx, b.fy, b.cx, b.cy, b.horizontal, b.vertical, b.tilt};
    return a.kind == b.kind && std::memcmp(as, bs, sizeof as) == 0;
}

}  // namespace

bool TrimAxis::update(int lines, float lower, float upper, const AxisView& axis,
                      Extended (*fixedFactor)(int64_t), const SettleKernels::Table* settlers)
{
    const size_t count = static_cast<size_t>(lines);
    // Measured anew, as a new size is: every range may change.
    const bool resized = count != m_factors.size() || axis != m_axis;
    if (!axis.fixed) {
        const DoubleRounding rounding;
        return measure(count, lower, upper, axis, fixedFactor, resized, settlers);
    }
    return measure(count, lower, upper, axis, fixedFactor, resized, settlers);
}

// Out of line, so that none of its arithmetic moves across the switch of
// the x87's rounding around the call.
__attribute__((noinline)) bool TrimAxis::measure(size_t count, float lower, float upper,
                                                 const AxisView& axis,
                                                 Extended (*fixedFactor)(int64_t), bool resized,
                                                 const SettleKernels::Table* settlers)
{
    if (resized) {
        m_axis = axis;
        m_factors.assign(count, axis, fixedFactor);
        m_above.resize(count);
        m_below.resize(count);
    }
    const bool lowerMoved = resized || !sameBits(lower, m_bounds[0]);
    const bool upperMoved = resized || !sameBits(upper, m_bounds[1]);
    if (lowerMoved)
        aboveEach(m_factors, lower, resized ? nullptr : &m_bounds[0], m_above.data(), settlers);
    if (upperMoved)
        belowEach(m_factors, upper, resized ? nullptr : &m_bounds[1], m_below.data(), settlers);
    m_bounds[0] = lower;
    m_bounds[1] = upper;
    return lowerMoved || upperMoved;
}

void TrimTables::update(int width, int height, const Params& params, const TableKernels& kernels)
{
    // Rows hang on the height and the y bounds only, columns on the width
    // and the x bounds. A camera's axes are worked out again only when the
    // view or the size has changed; otherwise each axis keeps its own.
    const bool remeasured = !sameView(params.view, m_view) ||
                            static_cast<size_t>(width) != m_x.size() ||
                            static_cast<size_t>(height) != m_y.size();
    m_view = params.view;
    const AxisView rowAxis = remeasured ? rowView(m_view, height) : m_y.axis();
    const AxisView columnAxis = remeasured ? columnView(m_view, width) : m_x.axis();
    const bool rowsMoved =
        m_y.update(height, params.y_min, params.y_max, rowAxis, rowFactor, kernels.settlers);
    const bool columnsMoved = m_x.update(width, params.x_min, params.x_max, columnAxis,
                                         columnFactor, kernels.settlers);
    if (!rowsMoved && !columnsMoved)
        return;
    // The halves' pointers in locals: the stores to the tables might
    // otherwise be taken to change them.
    if (rowsMoved) {
        m_rows.resize(m_y.size());
        const DepthRange *above = m_y.above(), *below = m_y.below();
        DepthRange* rows = m_rows.data();
        for (size_t r = 0; r < m_rows.size(); ++r)
            rows[r] = intersect(above[r], below[r]);
        ++m_rowsGeneration;
    }
    if (columnsMoved) {
        const size_t count = m_x.size();
        m_columns.resize(count + kCheckColumns);
        DepthRange* columns = m_columns.data();
        const ColumnSummary summary = kernels.columnTable(m_x.above(), m_x.below(), count, columns);
        // Where a span's check has no column to ask.
        columns[count + kPasses] = DepthRange{INT32_MIN, INT32_MAX};
        columns[count + kFails] = DepthRange{INT32_MAX, INT32_MIN};
        m_width = count;
        m_columnLoMax = summary.loMax;
        m_everyColumn = summary.every;
        m_widestColumn = summary.widest;
        m_columnsNest = summary.nest;
        ++m_columnsGeneration;
    }
}

}  // namespace depthmask
