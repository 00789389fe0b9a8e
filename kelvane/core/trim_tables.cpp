#include "trim_tables.h"

#include <algorithm>
#include <cstring>


namespace depthmask {

namespace {

// Past the last column, two ranges that a span's checks read where a check
// has no column to ask: one that meets, holds and exceeds every range, and
// one that does none of these.
constexpr DepthRange kPassing{INT32_MIN, INT32_MAX};
constexpr DepthRange kFailing{INT32_MAX, INT32_MIN};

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

// The first of first..end - 1 where `holds` fails, for a predicate that
// holds up to some point and fails from there on. Without branches on the
// predicate, which the rows of a plan ask about in no order a branch
// predictor learns.
template <typename Predicate>
size_t partitionPoint(const DepthRange* lines, size_t first, size_t end, Predicate holds)
{
    size_t count = end - first;
    while (count > 0) {
        const size_t half = count / 2;
        const bool past = holds(lines[first + half]);
        first = past ? first + half + 1 : first;
        count = past ? count - half - 1 : half;
    }
    return first;
}

// The same, searched from `hint` outward in doubling steps, then by halves:
// a few steps where the answer lies near the hint.
template <typename Predicate>
size_t partitionPointFrom(const DepthRange* lines, size_t first, size_t end, size_t hint,
                          Predicate holds)
{
    hint = std::clamp(hint, first, end);
    size_t step = 1;
    if (hint < end && holds(lines[hint])) {
        size_t holding = hint + 1;  // every line before it holds
        for (; end - holding >= step; step *= 2) {
            if (!holds(lines[holding + step - 1]))
                return partitionPoint(lines, holding, holding + step - 1, holds);
            holding += step;
        }
        return partitionPoint(lines, holding, end, holds);
    }
    size_t failing = hint;  // every line from it on fails
    for (; failing - first >= step; step *= 2) {
        if (holds(lines[failing - step]))
            return partitionPoint(lines, failing - step + 1, failing, holds);
        failing -= step;
    }
    return partitionPoint(lines, first, failing, holds);
}

// A column index rounded to the blocks of a pass's vectors, whose lanes
// come in powers of two: a mask, where a division would take longer than
// the rest of a row's check.
size_t blockBefore(size_t c, size_t block)
{
    return c & ~(block - 1);
}
size_t blockAfter(size_t c, size_t block)
{
    return (c + block - 1) & ~(block - 1);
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
        columns[count + kPasses] = kPassing;
        columns[count + kFails] = kFailing;
        m_width = count;
        m_columnLoMax = summary.loMax;
        m_everyColumn = summary.every;
        m_widestColumn = summary.widest;
        m_columnsNest = summary.nest;
        ++m_columnsGeneration;
    }
}

// Where the ranges nest, a predicate that a range keeps when it widens holds
// on one span of columns around the widest.
template <typename Predicate>
TrimTables::ColumnSpan TrimTables::nestedSpan(Predicate holds, ColumnSpan near) const
{
    if (!holds(m_columns[m_widestColumn]))
        return {0, 0};
    const DepthRange* columns = m_columns.data();
    const size_t widest = m_widestColumn;
    const bool hinted = near.first != kNowhere.first;
    return {partitionPointFrom(columns, 0, widest, hinted ? near.first : widest,
                               [&](DepthRange c) { return !holds(c); }),
            partitionPointFrom(columns, widest, m_width, hinted ? near.end : widest,
                               holds)};
}

TrimTables::ColumnSpan TrimTables::columnsHolding(DepthRange r, ColumnSpan near) const
{
    if (!m_columnsNest)
        return {0, 0};
    return nestedSpan(holding(r), near);
}

TrimTables::ColumnSpan TrimTables::columnsMeeting(DepthRange r, ColumnSpan near) const
{
    if (!m_columnsNest)
        return {0, m_width};
    return nestedSpan(meeting(r), near);
}

TrimTables::ColumnSpan TrimTables::columnsExceeding(DepthRange within, ColumnSpan near) const
{
    if (!m_columnsNest)
        return {0, m_width};
    return nestedSpan(exceeding(within), near);
}

// A span of the columns where a predicate that a range keeps as it widens
// holds, widened to whole blocks and cut at the width. The span in `blocks`
// stays where its checks pass, which its callers ask first: the columns next
// to each of its ends, a block in and just out, fall on the sides of the
// exact end they should (the exact span reaches from before the widest
// column to after it, so a column past the widest one says nothing of that
// end, and the end is right or wrong by where it lies alone). It is searched
// from `exact` where `near`, and the checks set for what was found.
template <typename Predicate>
void TrimTables::widenedSpan(Predicate holds, size_t block, ColumnSpan& blocks, ColumnSpan& exact,
                             SpanChecks& checks, bool near) const
{
    const DepthRange* columns = m_columns.data();
    const size_t width = m_width;
    const size_t widest = m_widestColumn;
    const size_t passes = width + kPasses, fails = width + kFails;
    if (!holds(columns[widest])) {
        blocks = {0, 0};
        checks = whileNoneHolds();
        return;
    }
    exact = nestedSpan(holds, near ? exact : kNowhere);
    blocks = {blockBefore(exact.first, block), std::min(blockAfter(exact.end, block), width)};
    // The first block's last column, or the widest where that lies beyond
    // it (the widest holds, so the end lies before it), and as much for the
    // last block's first column.
    const size_t m = blocks.first, n = blocks.end;
    const size_t top = n == width ? blockAfter(width, block) : n;
    checks.set(m == 0 ? fails : m <= widest ? m - 1 : passes, std::min(m + block - 1, widest),
               top >= widest + block ? top - block : widest,
               n == width ? fails : n >= widest ? n : passes);
}

void TrimTables::findBlockSpans(DepthRange r, size_t block, BlockSpans& spans, bool near,
                                bool meetStays, bool freeStays) const
{
    const size_t width = m_width;
    if (!m_columnsNest) {
        spans.meet = {0, width};
        spans.free = {0, 0};
        spans.meetChecks = spans.freeChecks = alwaysStays();
        return;
    }
    if (!meetStays)
        widenedSpan(meeting(r), block, spans.meet, spans.exactMeet, spans.meetChecks, near);
    // The columns that hold all of `r` narrowed to whole blocks, searched
    // where the columns next to each end, a block out and just in, no
    // longer say it fits.
    if (freeStays)
        return;
    const DepthRange* columns = m_columns.data();
    const auto holds = holding(r);
    const size_t widest = m_widestColumn;
    const size_t passes = width + kPasses, fails = width + kFails;
    if (!holds(columns[widest])) {
        spans.free = {0, 0};
        spans.freeChecks = whileNoneHolds();
        return;
    }
    // Each end's two checks, a column just outside the span and one inside
    // it, say alone whether a block boundary is that end (the widest column
    // holds, so the first end lies at or before it and the last after it).
    struct EndChecks {
        size_t outside, inside;
    };
    const auto firstChecks = [&](size_t f) {
        return EndChecks{f == 0 ? fails : f - block < widest ? f - block : passes,
                         std::min(f, widest)};
    };
    const auto endChecks = [&](size_t e) {
        return EndChecks{e + block > width ? fails
                         : e + block - 1 >= widest ? e + block - 1
                                                   : passes,
                         e == 0 ? widest : std::max(e - 1, widest)};
    };
    const auto isEnd = [&](EndChecks c) {
        return !holds(columns[c.outside]) & holds(columns[c.inside]);
    };
    const auto firstIs = [&](size_t f) { return isEnd(firstChecks(f)); };
    const auto endIs = [&](size_t e) { return isEnd(endChecks(e)); };
    // From one row to the next an end mostly stays or moves by a block:
    // those are asked before the columns are searched (an end lies at most
    // at the width).
    size_t f = spans.free.first, e = spans.free.end;
    bool stepped = near;
    if (stepped && !firstIs(f)) {
        if (firstIs(f + block))
            f += block;
        else if (f >= block && firstIs(f - block))
            f -= block;
        else
            stepped = false;
    }
    if (stepped && !endIs(e)) {
        if (e >= block && endIs(e - block))
            e -= block;
        else if (e + block <= width && endIs(e + block))
            e += block;
        else
            stepped = false;
    }
    if (!stepped) {
        const ColumnSpan exact = columnsHolding(r, near ? spans.exactFree : kNowhere);
        f = blockAfter(exact.first, block);
        e = blockBefore(exact.end, block);
        spans.exactFree = exact;
    }
    spans.free = {f, e};
    const EndChecks first = firstChecks(f), last = endChecks(e);
    spans.freeChecks.set(first.outside, first.inside, last.inside, last.outside);
}

void TrimTables::findExceedingBlocks(DepthRange within, size_t block, BlockSpans& spans,
                                     bool near) const
{
    if (!m_columnsNest) {
        spans.exceed = {0, m_width};
        spans.exceedChecks = alwaysStays();
        return;
    }
    widenedSpan(exceeding(within), block, spans.exceed, spans.exactExceed, spans.exceedChecks,
                near);
}

namespace {

// Each check asks a column whether it meets, holds or exceeds a range, and
// the answer holds for one side of a column's end, or for a quadrant of the
// two ends: of two sides the box takes the one the range lies on.
using SpanBox = TrimTables::SpanBox;

// Whether the end `up` of a range lies at or above a column's lower end and
// the end `down` at or below its upper end, as a column that meets the
// range (up its upper end, down its lower) or holds it (the other way
// round) does.
void reachingStays(SpanBox& box, SpanBox::End up, int32_t upAt, SpanBox::End down,
                   DepthRange column, bool reaches)
{
    if (reaches) {
        box.atLeast(up, column.lo);
        box.atMost(down, column.hi);
    } else if (upAt < column.lo) {
        box.atMost(up, column.lo - 1);
    } else {
        box.atLeast(down, column.hi + 1);
    }
}

void exceedingStays(SpanBox& box, DepthRange column, DepthRange within, bool exceeds)
{
    if (isEmpty(column))
        return;  // never exceeds
    if (!exceeds) {
        box.atMost(SpanBox::kWithinLo, column.lo);
        box.atLeast(SpanBox::kWithinHi, column.hi);
    } else if (within.lo > column.lo) {
        box.atLeast(SpanBox::kWithinLo, column.lo + 1);
    } else {
        box.atMost(SpanBox::kWithinHi, column.hi - 1);
    }
}

// The four columns of a span's checks, the first and last of which fail.
template <typename Stays>
void checksStay(SpanBox& box, const TrimTables::SpanChecks& checks, const DepthRange* columns,
                Stays stays)
{
    stays(box, columns[checks.fail0], false);
    stays(box, columns[checks.pass0], true);
    stays(box, columns[checks.pass1], true);
    stays(box, columns[checks.fail1], false);
}

}  // namespace

TrimTables::SpanBox TrimTables::spanBox(const BlockSpans& spans, DepthRange held,
                                        DepthRange within, bool exceeding) const
{
    SpanBox box{{INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN},
                {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX}};
    const DepthRange* columns = m_columns.data();
    checksStay(box, spans.meetChecks, columns, [&](SpanBox& b, DepthRange c, bool answer) {
        reachingStays(b, SpanBox::kHeldHi, held.hi, SpanBox::kHeldLo, c, answer);
    });
    checksStay(box, spans.freeChecks, columns, [&](SpanBox& b, DepthRange c, bool answer) {
        reachingStays(b, SpanBox::kHeldLo, held.lo, SpanBox::kHeldHi, c, answer);
    });
    if (exceeding)
        checksStay(box, spans.exceedChecks, columns, [&](SpanBox& b, DepthRange c, bool answer) {
            exceedingStays(b, c, within, answer);
        });
    return box;
}

}  // namespace depthmask
