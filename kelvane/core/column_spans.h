// The spans of the box's columns that a row of a plan tests. Where the
// columns' ranges nest, each holding the one beside it toward a widest
// column (a box across the line of sight), the columns whose ranges meet a
// range, those that hold all of it and those that exceed another lie next
// to each other around the widest column, each test holding up to a column
// on one side of it and failing beyond. A pass tests the columns in blocks
// of a vector's columns: a span is rounded to whole blocks, out where every
// column that passes its test must lie inside (meeting, exceeding), in
// where every column inside must pass it (holding).
#ifndef KELVANE_CORE_COLUMN_SPANS_H
#define KELVANE_CORE_COLUMN_SPANS_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "depths.h"
#include "trim_tables.h"

namespace depthmask {

// The columns first..end - 1.
struct ColumnSpan {
    size_t first, end;
};
// Where a search starts when nothing is known.
constexpr ColumnSpan kNowhere{SIZE_MAX, SIZE_MAX};

// Which way a span goes to whole blocks.
enum class Rounding { kOut, kIn };

// The tests, each of a column's range.
struct Meets {
    static constexpr Rounding kRounding = Rounding::kOut;
    DepthRange r;
    bool operator()(DepthRange column) const { return meets(column, r); }
};
struct Holds {
    static constexpr Rounding kRounding = Rounding::kIn;
    DepthRange r;
    bool operator()(DepthRange column) const { return holdsAll(column, r); }
};
// Whose range does not lie within `within`.
struct Exceeds {
    static constexpr Rounding kRounding = Rounding::kOut;
    DepthRange within;
    bool operator()(DepthRange column) const { return !holdsAll(within, column); }
};

// Whether a span in blocks stays for another range: four columns, the
// first and last of which must fail the span's test, the others pass it;
// where an end needs no column asked, the column past the last that passes
// or fails every test.
struct SpanChecks {
    uint32_t fail0 = 0, pass0 = 0, pass1 = 0, fail1 = 0;
    // All four read: they are loads independent of each other.
    template <typename Test>
    bool pass(const DepthRange* columns, Test test) const
    {
        return !test(columns[fail0]) & test(columns[pass0]) & test(columns[pass1]) &
               !test(columns[fail1]);
    }
};

// A span in blocks (`blocks`, cut at the width; empty where first >= end),
// the checks it stays by, and the exact span last searched for it, where the
// next search starts.
struct BlockSpan {
    ColumnSpan blocks{0, 0};
    ColumnSpan exact = kNowhere;
    SpanChecks checks;
};

// A row's spans: the columns that meet what it holds of the box, those that
// hold all of it, and those whose range exceeds what it tests.
struct BlockSpans {
    BlockSpan meet, free, exceed;
};

// The held ranges and the ranges `within` around those that the spans in a
// BlockSpans were last checked or found for, for which each of their checks
// comes out as it did there, so that the spans stay: bounds on each end,
// which a row tests without reading a column. It counts for non-empty held
// ranges only.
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
    static constexpr SpanBox everywhere()
    {
        return {{INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN},
                {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX}};
    }
    static constexpr SpanBox nowhere() { return {{1, 1, 1, 1}, {0, 0, 0, 0}}; }
};

// Finds the spans over the columns of a table, for a pass whose vectors
// hold `block` columns (a power of two).
class ColumnSpans {
public:
    ColumnSpans(const TrimTables& tables, size_t block)
        : m_columns(tables.columns()), m_width(tables.width()), m_widest(tables.widestColumn()),
          m_block(block), m_nest(tables.columnsNest()), m_passing(tables.passingColumn()),
          m_failing(tables.failingColumn())
    {
    }

    // The exact span of the columns that pass `test`, searched from the
    // ends of `near` where given (the span of a range close by). Where the
    // columns do not nest, every column for a test rounded out (none
    // passes outside), none for one rounded in.
    template <typename Test>
    ColumnSpan exact(Test test, ColumnSpan near = kNowhere) const;

    // Makes `span` the span of `test` in whole blocks. Where `near`, it
    // holds the one found for a range close by (such as the row's before):
    // kept where its checks pass, which they mostly do for rows next to
    // each other, and only its ends that moved searched otherwise. Inline,
    // as a plan asks it of every row.
    template <typename Test>
    void find(Test test, BlockSpan& span, bool near) const
    {
        if (!near || !span.checks.pass(m_columns, test))
            search(test, span, near);
    }

    // The box of `spans` as checked or found for `held` and, where
    // `exceeding`, `within`.
    SpanBox boxOf(const BlockSpans& spans, DepthRange held, DepthRange within,
                  bool exceeding) const;

private:
    // Which of a span's ends, and where the exact end lies for a block
    // boundary to be that end in whole blocks: lo..hi.
    enum class Side { kFirst, kLast };
    struct Window {
        int64_t lo, hi;
    };
    // The two columns that say whether the exact end lies in a window:
    // the one just outside must fail the test, the one inside pass it.
    struct EndChecks {
        size_t outside, inside;
    };
    // An end in blocks, and its checks.
    struct End {
        size_t boundary;
        EndChecks checks;
    };
    template <typename Test>
    void search(Test test, BlockSpan& span, bool near) const;
    template <typename Test>
    End endOf(Side side, Test test, BlockSpan& span, bool near) const;
    template <typename Test>
    size_t exactEnd(Side side, Test test, size_t hint) const;
    Window windowOf(Side side, Rounding rounding, size_t boundary) const;
    EndChecks checksOf(Side side, Window w) const;
    SpanChecks alwaysStays() const;
    SpanChecks whileNoneHolds() const;

    const DepthRange* m_columns;
    size_t m_width, m_widest, m_block;
    bool m_nest;
    size_t m_passing, m_failing;
};

}  // namespace depthmask

#endif
