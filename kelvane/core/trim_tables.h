// The box as the passes read it: per row and per column, the depths whose
// back-projection lies inside it.
#ifndef KELVANE_CORE_TRIM_TABLES_H
#define KELVANE_CORE_TRIM_TABLES_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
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
    // Whether a column meets a range, holds all of it, or exceeds one:
    // each holds on a span around the widest column where the ranges nest.
    // Here, before their first use, which deduces their types.
    static auto meeting(DepthRange r)
    {
        return [r](DepthRange column) { return meets(column, r); };
    }
    static auto holding(DepthRange r)
    {
        return [r](DepthRange column) { return holdsAll(column, r); };
    }
    static auto exceeding(DepthRange within)
    {
        return [within](DepthRange column) { return !holdsAll(within, column); };
    }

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
    const DepthRange* columns() const { return m_columns.data(); }

    // The largest lower end of a column that holds any depth: a row whose
    // own lower end reaches it needs no column's lower end. An empty column
    // is held as {kMaxDepth + 1, -1}, so its upper end alone shuts it.
    int32_t columnLoMax() const { return m_columnLoMax; }

    // Whether every column's range holds all of `r`, so that testing the
    // columns changes nothing for depths in `r`. True for an empty `r`.
    bool everyColumnHolds(DepthRange r) const { return holdsAll(m_everyColumn, r); }

    // The columns first..end - 1 whose ranges hold all of a non-empty `r`,
    // where they lie next to each other: as they do when the ranges nest,
    // each holding the one beside it toward a widest column (a box across
    // the line of sight). Otherwise, or when no column holds `r`, an empty
    // span.
    struct ColumnSpan {
        size_t first, end;
    };
    // The search starts at the ends of `near`, where given: the span of a
    // range close to `r`, such as the row's before, which is where the
    // answer then lies.
    static constexpr ColumnSpan kNowhere{SIZE_MAX, SIZE_MAX};
    ColumnSpan columnsHolding(DepthRange r, ColumnSpan near = kNowhere) const;
    // The columns first..end - 1 outside which no column's range meets a
    // non-empty `r`: where the ranges nest, the narrowest such span;
    // otherwise every column.
    ColumnSpan columnsMeeting(DepthRange r, ColumnSpan near = kNowhere) const;

    // The columns first..end - 1 outside which every column's range lies
    // within `within`: where the ranges nest, the narrowest such span;
    // otherwise every column.
    ColumnSpan columnsExceeding(DepthRange within, ColumnSpan near = kNowhere) const;

    // Whether a span in blocks stays for another range: four columns, the
    // first and last of which must not pass the span's test, the others
    // must; where an end needs no column asked, one past the last that
    // passes or fails every test.
    struct SpanChecks {
        uint32_t fail0 = 0, pass0 = 0, pass1 = 0, fail1 = 0;
        void set(size_t f0, size_t p0, size_t p1, size_t f1)
        {
            fail0 = static_cast<uint32_t>(f0);
            pass0 = static_cast<uint32_t>(p0);
            pass1 = static_cast<uint32_t>(p1);
            fail1 = static_cast<uint32_t>(f1);
        }
        // All four read: they are loads independent of each other.
        template <typename Predicate>
        bool pass(const DepthRange* columns, Predicate holds) const
        {
            return !holds(columns[fail0]) & holds(columns[pass0]) & holds(columns[pass1]) &
                   !holds(columns[fail1]);
        }
    };
    // The spans as a pass whose vectors hold `block` columns (a power of
    // two) tests them, for a non-empty `r`: the columns that meet it widened
    // to whole blocks (and cut at the width), and those that hold all of it
    // narrowed to whole blocks, empty (first >= end) where no whole block
    // does. Into `spans`, which holds, where `near`, the spans these tables
    // gave a range close by (such as the row's before): those are checked
    // first, at their ends, for rows next to each other mostly have the
    // same.
    struct BlockSpans {
        ColumnSpan meet{0, 0}, free{0, 0}, exceed{0, 0};
        // Where a search starts.
        ColumnSpan exactMeet = kNowhere, exactFree = kNowhere, exactExceed = kNowhere;
        SpanChecks meetChecks, freeChecks, exceedChecks;
    };
    // The held ranges and the ranges `within` around those that the spans
    // in a BlockSpans were last checked or found for, for which each of
    // their checks comes out as it did there, so that the spans stay: bounds
    // on each end, which a row tests without reading a column. It counts for
    // non-empty held ranges only.
    struct SpanBox {
        enum End { kHeldLo, kHeldHi, kWithinLo, kWithinHi, kEnds };
        int32_t min[kEnds], max[kEnds];
        // The four ends side by side: a plan asks it of nearly every row.
        bool holds(DepthRange held, DepthRange within) const
        {
            using Ends = int32_t __attribute__((vector_size(sizeof min)));
            const Ends ends{held.lo, held.hi, within.lo, within.hi};
            Ends lowest, highest;
            std::memcpy(&lowest, min, sizeof min);
            std::memcpy(&highest, max, sizeof max);
            const Ends outside = (ends < lowest) | (ends > highest);
            uint64_t halves[2];
            std::memcpy(halves, &outside, sizeof halves);
            return (halves[0] | halves[1]) == 0;
        }
        void atLeast(End e, int32_t v) { min[e] = std::max(min[e], v); }
        void atMost(End e, int32_t v) { max[e] = std::min(max[e], v); }
        static constexpr SpanBox nowhere() { return {{1, 1, 1, 1}, {0, 0, 0, 0}}; }
    };
    // The box of `spans` as checked or found for `held` and, where
    // `exceeding`, `within`.
    SpanBox spanBox(const BlockSpans& spans, DepthRange held, DepthRange within,
                    bool exceeding) const;

    // The checks are inline, as a plan asks them of every row; only spans
    // that moved are searched out of line, each asked once.
    void blockSpans(DepthRange r, size_t block, BlockSpans& spans, bool near) const
    {
        const DepthRange* columns = m_columns.data();
        const bool meetStays = near && spans.meetChecks.pass(columns, meeting(r));
        const bool freeStays = near && spans.freeChecks.pass(columns, holding(r));
        if (!meetStays || !freeStays)
            findBlockSpans(r, block, spans, near, meetStays, freeStays);
    }
    // The same for the columns whose ranges do not lie within `within`,
    // widened to whole blocks, into `spans.exceed`.
    void exceedingBlocks(DepthRange within, size_t block, BlockSpans& spans, bool near) const
    {
        if (!near || !exceedingBlocksStay(within, spans))
            findExceedingBlocks(within, block, spans, near);
    }
    // Whether the spans that these tables gave a range close by are those
    // of `r` (of `within`) too.
    bool blockSpansStay(DepthRange r, const BlockSpans& spans) const
    {
        const DepthRange* columns = m_columns.data();
        return spans.meetChecks.pass(columns, meeting(r)) &
               spans.freeChecks.pass(columns, holding(r));
    }
    bool exceedingBlocksStay(DepthRange within, const BlockSpans& spans) const
    {
        return spans.exceedChecks.pass(m_columns.data(), exceeding(within));
    }

private:
    void findBlockSpans(DepthRange r, size_t block, BlockSpans& spans, bool near,
                        bool meetStays, bool freeStays) const;
    void findExceedingBlocks(DepthRange within, size_t block, BlockSpans& spans,
                             bool near) const;
    template <typename Predicate>
    ColumnSpan nestedSpan(Predicate holds, ColumnSpan near) const;
    template <typename Predicate>
    void widenedSpan(Predicate holds, size_t block, ColumnSpan& blocks, ColumnSpan& exact,
                     SpanChecks& checks, bool near) const;

    // The columns' table ends in the two ranges the checks read past the
    // last column.
    static constexpr size_t kPasses = 0, kFails = 1, kCheckColumns = 2;
    SpanChecks alwaysStays() const
    {
        SpanChecks checks;
        checks.set(m_width + kFails, m_width + kPasses, m_width + kPasses, m_width + kFails);
        return checks;
    }
    // For an empty span, found because the widest column fails the test:
    // it stays while that column does.
    SpanChecks whileNoneHolds() const
    {
        SpanChecks checks;
        checks.set(m_widestColumn, m_width + kPasses, m_width + kPasses, m_width + kFails);
        return checks;
    }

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
