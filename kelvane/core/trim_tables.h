// The box as the passes read it: per row and per column, the depths whose
// back-projection lies inside it.
#ifndef KELVANE_CORE_TRIM_TABLES_H
#define KELVANE_CORE_TRIM_TABLES_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "camera.h"
#include "depths.h"
#include "geometry.h"
#include "kernel_kind.h"
#include "params.h"

namespace depthmask {

// One axis of the box: its lines' factors and, per line, the depths whose
// coordinate lies above its lower bound and those below its upper one, so
// that a bound that moves recomputes its own half alone.
class TrimAxis {
public:
    // Whether anything changed. Bounds are compared bit for bit, so that a
    // NaN bound does not count as a change on every pass.
    bool update(int lines, float lower, float upper, const AxisView& axis,
                Extended (*fixedFactor)(int64_t), const SettleKernels::Table* settlers);
    size_t size() const { return m_factors.size(); }
    // Each line's depths between the bounds: the intersection of its halves.
    const DepthRange* above() const { return m_above.data(); }
    const DepthRange* below() const { return m_below.data(); }
    const AxisView& axis() const { return m_axis; }

private:
    bool measure(size_t count, float lower, float upper, const AxisView& axis,
                 Extended (*fixedFactor)(int64_t), bool resized,
                 const SettleKernels::Table* settlers);

    LineFactors m_factors;
    std::vector<DepthRange> m_above, m_below;
    float m_bounds[2] = {};
    AxisView m_axis;
};

// What the columns' table keeps besides each column's range: the largest
// lower end of a column that holds any depth (0 where none does), the
// depths that every column's range holds, the first column that the one
// after it does not hold (the widest, where the ranges nest), and whether
// they nest, each holding the one beside it toward the widest.
struct ColumnSummary {
    int32_t loMax;
    DepthRange every;
    size_t widest;
    bool nest;
};

// The kernel that makes the box's columns, each the intersection of its
// halves (`above` and `below`, `count` of each: an image's width, which an
// int holds), into `columns`, which shares no byte with them.
struct ColumnTableKernels
    : KernelKind<ColumnSummary(const DepthRange* above, const DepthRange* below, size_t count,
                               DepthRange* columns),
                 1> {};

// The kernels the tables are made by: the columns' table, and the lines'
// ranges settled side by side (see aboveEach).
struct TableKernels {
    ColumnTableKernels::Kernel columnTable;
    const SettleKernels::Table* settlers;
};

// Caches, per row and per column, the depths whose back-projection lies
// strictly inside the trim box. The scene coordinate along one row (or
// column) is a rounded product of a fixed factor and the depth, hence
// monotone in the depth, so each set of depths is a single range.
class TrimTables {
public:
    // Rebuilds the rows when the height or a y bound has changed, the
    // columns when the width or an x bound has.
    void update(int width, int height, const Params& params, const TableKernels& kernels);
    // Count the rebuilds of the rows and of the columns, so that what is
    // made from the tables can tell which are still the ones it was made
    // from.
    uint64_t rowsGeneration() const { return m_rowsGeneration; }
    uint64_t columnsGeneration() const { return m_columnsGeneration; }
    size_t width() const { return m_width; }
    size_t height() const { return m_rows.size(); }
    const DepthRange* rows() const { return m_rows.data(); }
    // The columns, and past the last two ranges: one that meets, holds and
    // exceeds every range, and one that does none of these.
    const DepthRange* columns() const { return m_columns.data(); }
    size_t passingColumn() const { return m_width + kPasses; }
    size_t failingColumn() const { return m_width + kFails; }

    // The largest lower end of a column that holds any depth: a row whose
    // own lower end reaches it needs no column's lower end. An empty column
    // is held as {kMaxDepth + 1, -1}, so its upper end alone shuts it.
    int32_t columnLoMax() const { return m_columnLoMax; }

    // Whether every column's range holds all of `r`, so that testing the
    // columns changes nothing for depths in `r`. True for an empty `r`.
    bool everyColumnHolds(DepthRange r) const { return holdsAll(m_everyColumn, r); }

    // Whether the columns' ranges nest, each holding the one beside it
    // toward the widest column (see ColumnSummary).
    bool columnsNest() const { return m_columnsNest; }
    size_t widestColumn() const { return m_widestColumn; }

private:
    static constexpr size_t kPasses = 0, kFails = 1, kCheckColumns = 2;

    TrimAxis m_y, m_x;
    View m_view;  // the one the axes were measured by
    std::vector<DepthRange> m_rows;
    std::vector<DepthRange> m_columns;
    size_t m_width = 0;
    int32_t m_columnLoMax = 0;
    DepthRange m_everyColumn{};  // the depths that every column's range holds
    size_t m_widestColumn = 0;
    bool m_columnsNest = false;
    uint64_t m_rowsGeneration = 0, m_columnsGeneration = 0;
};

}  // namespace depthmask

#endif
