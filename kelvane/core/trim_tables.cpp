#include "trim_tables.h"

#include <algorithm>
#include <cstring>

#include "../depthmask.h"
#include "lane_forms.h"

namespace depthmask {

namespace {

constexpr DepthRange kEmptyColumn{kMaxDepth + 1, -1};

template <typename Lane>
void fillColumns(TrimTables::Columns<Lane>& lanes, const std::vector<DepthRange>& columns,
                 Bounds (*toBounds)(DepthRange))
{
    const size_t padded = (columns.size() + kLanePadding - 1) / kLanePadding * kLanePadding;
    lanes.lo.assign(padded, 0);
    lanes.hi.assign(padded, 0);
    for (size_t c = 0; c < columns.size(); ++c) {
        const Bounds b = toBounds(columns[c]);
        lanes.lo[c] = static_cast<Lane>(b.lo);
        lanes.hi[c] = static_cast<Lane>(b.hi);
    }
}

}  // namespace

void TrimTables::update(int width, int height, const Params& params)
{
    // Rows hang on the height and the y bounds only, columns on the width
    // and the x bounds, so a moving bound rebuilds one side. Bounds are
    // compared bit for bit, so that a NaN bound does not force a rebuild on
    // every pass.
    const float xBounds[2] = {params.x_min, params.x_max};
    const float yBounds[2] = {params.y_min, params.y_max};
    const bool rowsStay = height == m_height && std::memcmp(yBounds, m_yBounds, sizeof yBounds) == 0;
    const bool columnsStay =
        width == m_width && std::memcmp(xBounds, m_xBounds, sizeof xBounds) == 0;
    if (rowsStay && columnsStay)
        return;
    if (!rowsStay) {
        m_rows.resize(static_cast<size_t>(height));
        for (int r = 0; r < height; ++r)
            m_rows[r] = strictlyBetween(rowFactor(r + 1), params.y_min, params.y_max);
        m_height = height;
        std::memcpy(m_yBounds, yBounds, sizeof yBounds);
    }
    if (!columnsStay) {
        m_columns.resize(static_cast<size_t>(width));
        m_columnLoMax = 0;
        m_everyColumn = kAllDepths;
        for (int c = 0; c < width; ++c) {
            DepthRange& range = m_columns[c];
            range = strictlyBetween(columnFactor(c + 1), params.x_min, params.x_max);
            if (range.lo > range.hi)
                range = kEmptyColumn;
            else
                m_columnLoMax = std::max(m_columnLoMax, range.lo);
            m_everyColumn = intersect(m_everyColumn, range);
        }
        findNesting();
        fillColumns(m_columns32, m_columns, strictBounds32);
        fillColumns(m_columns32Near, m_columns, nearBounds32);
        fillColumns(m_columns16, m_columns, strictBounds16);
        fillColumns(m_columns16Near, m_columns, nearBounds16);
        fillColumns(m_columns16FullRange, m_columns, inclusiveBounds16);
        m_width = width;
        std::memcpy(m_xBounds, xBounds, sizeof xBounds);
    }
    ++m_generation;
}

void TrimTables::findNesting()
{
    size_t c = 0;
    while (c + 1 < m_columns.size() && holdsAll(m_columns[c + 1], m_columns[c]))
        ++c;
    m_widestColumn = c;
    for (m_columnsNest = !m_columns.empty(); c + 1 < m_columns.size() && m_columnsNest; ++c)
        m_columnsNest = holdsAll(m_columns[c], m_columns[c + 1]);
}

// Where the ranges nest, a predicate that a range keeps when it widens holds
// on one span of columns around the widest.
template <typename Predicate>
TrimTables::ColumnSpan TrimTables::nestedSpan(Predicate holds) const
{
    if (!holds(m_columns[m_widestColumn]))
        return {0, 0};
    const auto widest = m_columns.begin() + static_cast<std::ptrdiff_t>(m_widestColumn);
    const auto first = std::partition_point(m_columns.begin(), widest,
                                            [&](DepthRange c) { return !holds(c); });
    const auto end = std::partition_point(widest, m_columns.end(), holds);
    return {static_cast<size_t>(first - m_columns.begin()),
            static_cast<size_t>(end - m_columns.begin())};
}

bool TrimTables::everyColumnHolds(DepthRange r) const
{
    return holdsAll(m_everyColumn, r);
}

TrimTables::ColumnSpan TrimTables::columnsHolding(DepthRange r) const
{
    if (!m_columnsNest)
        return {0, 0};
    return nestedSpan([r](DepthRange column) { return holdsAll(column, r); });
}

TrimTables::ColumnSpan TrimTables::columnsMeeting(DepthRange r) const
{
    if (!m_columnsNest)
        return {0, m_columns.size()};
    return nestedSpan([r](DepthRange column) { return column.lo <= r.hi && column.hi >= r.lo; });
}

}  // namespace depthmask
