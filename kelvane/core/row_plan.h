// Which rows of a pass with the box mask alike, and how much of the
// columns' ranges each of them tests.
#ifndef KELVANE_CORE_ROW_PLAN_H
#define KELVANE_CORE_ROW_PLAN_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "column_spans.h"
#include "depths.h"
#include "kernel_kind.h"
#include "lane_forms.h"
#include "trim_tables.h"

namespace depthmask {

// The numbers a row's lanes are made of, in the lane form of a pass: the
// band (`nearest`..`farthest`), the depths the row lets through (`lo`..`hi`)
// and the upper end of those for labelled pixels.
struct RowBounds {
    int32_t nearest, farthest, lo, hi, hiLabelled;
    bool operator==(const RowBounds& o) const
    {
        return nearest == o.nearest && farthest == o.farthest && lo == o.lo && hi == o.hi &&
               hiLabelled == o.hiLabelled;
    }
};

// How a row of a pass with the box tests the columns: not at all (cleared
// whole, or none tested), or which ends of their ranges. Testing them, the
// columns before meetFirst and from meetEnd on hold none of what the row
// lets through, those from freeFirst to freeEnd - 1 all of it; only the
// others are tested, and of those the ones before exceedFirst and from
// exceedEnd on lie within the row's range, so that their own ends alone
// decide. In 32 bits, which any width fits, so that a run takes a cache
// line.
struct RowColumns {
    enum class Kind : uint8_t { kCleared, kNoColumn, kColumnUpperEnds, kColumnBothEnds };
    Kind kind = Kind::kCleared;
    uint32_t meetFirst = 0, exceedFirst = 0, freeFirst = 0, freeEnd = 0, exceedEnd = 0,
             meetEnd = 0;
    bool operator==(const RowColumns& o) const
    {
        return kind == o.kind && meetFirst == o.meetFirst && exceedFirst == o.exceedFirst &&
               freeFirst == o.freeFirst && freeEnd == o.freeEnd && exceedEnd == o.exceedEnd &&
               meetEnd == o.meetEnd;
    }
};

// Rows next to each other that a pass with the box masks alike.
struct RowRun {
    size_t first = 0, count = 0;
    RowBounds bounds{};
    RowColumns columns;

    // Its rows that lie in from .. end - 1: the first, and the end.
    std::pair<size_t, size_t> rowsWithin(size_t from, size_t end) const
    {
        const size_t lo = std::max(first, from);
        return {lo, std::max(lo, std::min(first + count, end))};
    }
};

// The runs of rows of a pass, kept while the tables, the band, the form of
// the lanes and the rules that shape the runs (invert, user colouring) stay
// as they were.
struct RowPlan {
    std::vector<RowRun> runs;  // in order, each row in one
    // Those that hold a row of first .. end - 1: a pass of a block of rows
    // finds its own without looking through those of every other block.
    std::pair<const RowRun*, const RowRun*> runsWithin(size_t first, size_t end) const
    {
        const RowRun* const all = runs.data();
        if (first == 0 && (runs.empty() || end >= runs.back().first + runs.back().count))
            return {all, all + runs.size()};
        const RowRun* const from = std::partition_point(
            all, all + runs.size(), [&](const RowRun& r) { return r.first + r.count <= first; });
        const RowRun* const to = std::partition_point(
            from, all + runs.size(), [&](const RowRun& r) { return r.first < end; });
        return {from, to};
    }
    // Keeping the labelled pixels (not inverting), each row's own upper end
    // for them, in the lane form of the pass: the runs' bounds leave it out,
    // so that rows that differ in it alone share a run.
    std::vector<int32_t> hiLabelled;
    // The column lanes that the pass reads, lower ends from `columnLo` on
    // and upper ends from `columnHi` (those of RGBA in the form of a band
    // tested as one range), each on a vector boundary, so that no vector of
    // them straddles two cache lines, padded to whole vectors. Only the
    // band's shifted form ties them to the band.
    std::vector<uint8_t> columnBytes;
    size_t columnLo = 0, columnHi = 0;
    bool columnsShifted = false;
    // The tables' rows and columns it was made from.
    uint64_t rowTables = 0, columnTables = 0;
    // Whether the rows of each run that tests the columns cut the same from
    // the band, so that where only the columns move the runs stay as they
    // are and only their kinds and spans change.
    bool runsCutAlike = false;
    DepthRange band{};
    LaneForm form = LaneForm::kRGBA;
    unsigned rules = 0;
    // Each row's spans as the plan found them, with what the row cut from
    // the band and the box of what it holds and tests around them where
    // they stay: a plan for another band or other rows from the same
    // columns, form and rules takes again those of the rows that cut the
    // same (and, where labels count, end their trim range alike) or still
    // lie in their box. A row's are the plan's where they carry its number
    // (a row that a plan passes over, or that a plan from columns that had
    // moved since the one before does not keep, has an older one).
    struct RowSpans {
        uint64_t plan = 0;
        DepthRange cut{};
        int32_t rowHi = 0;
        SpanBox box = SpanBox::nowhere();
        RowColumns columns;
    };
    std::vector<RowSpans> rowSpans;
    uint64_t plans = 0;
};

// What one row lets through: `lo`..`hi` is the band cut by the row's trim
// range and `hiLabelled` the upper end there for labelled pixels, which are
// never too far. Inverting tests the band apart, since pixels out of it turn
// white whatever the box says; the rest are tested against `lo`..`hi`, where
// labelled ones reach the trim range's upper end. From the band in the lane
// form (`b`) and what the row cuts from it, which a plan has at hand.
// Inlined wherever it is used, so that no copy built for one instruction
// set's kernels is shared with other files (see kernels_avx512.cpp).
template <typename Format>
__attribute__((always_inline)) inline RowBounds rowBounds(Bounds b, DepthRange cut, DepthRange row,
                                                          bool invert, bool labels)
{
    const DepthRange labelledCut{cut.lo, row.hi};
    const Bounds in = Format::bounds(invert && labels ? labelledCut : cut);
    // Set only where it is read, so that rows alike compare equal.
    const int32_t hiLabelled = labels && !invert ? Format::bounds(labelledCut).hi : in.hi;
    return {b.lo, b.hi, in.lo, in.hi, hiLabelled};
}

// The same from the band and the row alone.
template <typename Format>
__attribute__((always_inline)) inline RowBounds rowBounds(DepthRange band, DepthRange row,
                                                          bool invert, bool labels)
{
    return rowBounds<Format>(Format::bounds(band), intersect(band, row), row, invert, labels);
}

// Where a plan's column lanes go, in its lane form: the lower ends to `lo`
// (unless null, where they stay), the upper ends to `hi`, in the shifted
// form of `band` where `shifted`. Neither shares a byte with the columns.
struct ColumnLanes {
    uint8_t* lo;
    uint8_t* hi;
    bool shifted;
    Bounds band;
};
// The kernels that write them, one for each lane form.
struct ColumnLanesKernels
    : KernelKind<void(const DepthRange* columns, size_t count, const ColumnLanes& to),
                 kLaneFormCount> {};

// Finds the runs of rows alike for a pass with the box, unless the plan
// already holds them; `lanes` writes the column lanes in the plan's form.
template <typename Format>
void planRows(RowPlan& plan, const TrimTables& trim, DepthRange band, unsigned switches,
              ColumnLanesKernels::Kernel lanes);

}  // namespace depthmask

#endif
