#include "column_spans.h"

#include "vectors.h"

namespace depthmask {

namespace {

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

// Each check asks a column whether it meets, holds or exceeds a range, and
// the answer holds for one side of a column's end, or for a quadrant of the
// two ends: of two sides the box takes the one the range lies on.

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
void checksStay(SpanBox& box, const SpanChecks& checks, const DepthRange* columns, Stays stays)
{
    stays(box, columns[checks.fail0], false);
    stays(box, columns[checks.pass0], true);
    stays(box, columns[checks.pass1], true);
    stays(box, columns[checks.fail1], false);
}

}  // namespace

// The first column that passes the test, or the first past the widest that
// fails it, searched from `hint` (the widest where none is given).
template <typename Test>
KELVANE_INLINE size_t ColumnSpans::exactEnd(Side side, Test test, size_t hint) const
{
    const size_t from = hint == kNowhere.first ? m_widest : hint;
    if (side == Side::kFirst)
        return partitionPointFrom(m_columns, 0, m_widest, from,
                                  [&](DepthRange c) { return !test(c); });
    return partitionPointFrom(m_columns, m_widest, m_width, from, test);
}

// Rounded down, a boundary is the end for exact ends from it to a block
// past it; rounded up, for those from a block before it to it.
KELVANE_INLINE ColumnSpans::Window ColumnSpans::windowOf(Side side, Rounding rounding,
                                                        size_t boundary) const
{
    const int64_t b = static_cast<int64_t>(boundary), block = static_cast<int64_t>(m_block);
    const bool down = (side == Side::kFirst) == (rounding == Rounding::kOut);
    return down ? Window{b, b + block - 1} : Window{b - block + 1, b};
}

// Columns beyond either end of the table, or on the far side of the widest
// (which says nothing of an end), are the extra ranges past the last
// column: one that fails every test where no column is to fail, one that
// passes every test where the boundary cannot be the end.
KELVANE_INLINE ColumnSpans::EndChecks ColumnSpans::checksOf(Side side, Window w) const
{
    const int64_t width = static_cast<int64_t>(m_width), widest = static_cast<int64_t>(m_widest);
    const auto at = [](int64_t column) { return static_cast<size_t>(column); };
    if (side == Side::kFirst) {
        const size_t outside = w.lo <= 0              ? m_failing
                               : w.lo - 1 >= widest ? m_passing
                                                    : at(w.lo - 1);
        return {outside, at(std::min(w.hi, widest))};
    }
    const size_t inside = w.lo - 1 >= width ? m_failing : at(std::max(w.lo - 1, widest));
    const size_t outside = w.hi >= width ? m_failing : w.hi < widest ? m_passing : at(w.hi);
    return {outside, inside};
}

template <typename Test>
ColumnSpan ColumnSpans::exact(Test test, ColumnSpan near) const
{
    if (!m_nest)
        return Test::kRounding == Rounding::kOut ? ColumnSpan{0, m_width} : ColumnSpan{0, 0};
    if (!test(m_columns[m_widest]))
        return {0, 0};
    return {exactEnd(Side::kFirst, test, near.first), exactEnd(Side::kLast, test, near.end)};
}

// Each end is found on its own: from one row to the next, mostly one end
// moves and the other stays.
template <typename Test>
void ColumnSpans::search(Test test, BlockSpan& span, bool near) const
{
    constexpr bool out = Test::kRounding == Rounding::kOut;
    if (!m_nest) {
        span.blocks = out ? ColumnSpan{0, m_width} : ColumnSpan{0, 0};
        span.checks = alwaysStays();
        return;
    }
    if (!test(m_columns[m_widest])) {
        span.blocks = {0, 0};
        span.checks = whileNoneHolds();
        return;
    }
    const End first = endOf(Side::kFirst, test, span, near);
    const End last = endOf(Side::kLast, test, span, near);
    span.blocks = {first.boundary, std::min(last.boundary, m_width)};
    span.checks = {static_cast<uint32_t>(first.checks.outside),
                   static_cast<uint32_t>(first.checks.inside),
                   static_cast<uint32_t>(last.checks.inside),
                   static_cast<uint32_t>(last.checks.outside)};
}

// A block boundary of one end of the span of `test` (the last end before
// the span is cut at the width). Where `near`, the boundary `span` has,
// then one a block to either side (from one row to the next an end mostly
// stays or moves by a block), are asked before the columns are searched;
// a boundary's two checks say alone whether it is the end, for the widest
// column passes the test (the first end lies at or before it, the last
// after it).
template <typename Test>
KELVANE_INLINE ColumnSpans::End ColumnSpans::endOf(Side side, Test test, BlockSpan& span,
                                                  bool near) const
{
    const auto endAt = [&](size_t boundary) {
        return End{boundary, checksOf(side, windowOf(side, Test::kRounding, boundary))};
    };
    const auto isEnd = [&](const End& e) {
        return !test(m_columns[e.checks.outside]) & test(m_columns[e.checks.inside]);
    };
    const bool first = side == Side::kFirst;
    if (near) {
        const bool cut = !first && Test::kRounding == Rounding::kOut && span.blocks.end == m_width;
        const size_t kept = first ? span.blocks.first
                            : cut ? blockAfter(m_width, m_block)
                                  : span.blocks.end;
        if (const End e = endAt(kept); isEnd(e))
            return e;
        if (const End e = endAt(kept + m_block); isEnd(e))
            return e;
        if (kept >= m_block)
            if (const End e = endAt(kept - m_block); isEnd(e))
                return e;
    }
    size_t& end = first ? span.exact.first : span.exact.end;
    end = exactEnd(side, test, near ? end : kNowhere.first);
    const bool down = first == (Test::kRounding == Rounding::kOut);
    return endAt(down ? blockBefore(end, m_block) : blockAfter(end, m_block));
}

SpanChecks ColumnSpans::alwaysStays() const
{
    return {static_cast<uint32_t>(m_failing), static_cast<uint32_t>(m_passing),
            static_cast<uint32_t>(m_passing), static_cast<uint32_t>(m_failing)};
}

// For an empty span, found because the widest column fails the test: it
// stays while that column does.
SpanChecks ColumnSpans::whileNoneHolds() const
{
    return {static_cast<uint32_t>(m_widest), static_cast<uint32_t>(m_passing),
            static_cast<uint32_t>(m_passing), static_cast<uint32_t>(m_failing)};
}

SpanBox ColumnSpans::boxOf(const BlockSpans& spans, DepthRange held, DepthRange within,
                           bool exceeding) const
{
    SpanBox box = SpanBox::everywhere();
    checksStay(box, spans.meet.checks, m_columns, [&](SpanBox& b, DepthRange c, bool answer) {
        reachingStays(b, SpanBox::kHeldHi, held.hi, SpanBox::kHeldLo, c, answer);
    });
    checksStay(box, spans.free.checks, m_columns, [&](SpanBox& b, DepthRange c, bool answer) {
        reachingStays(b, SpanBox::kHeldLo, held.lo, SpanBox::kHeldHi, c, answer);
    });
    if (exceeding)
        checksStay(box, spans.exceed.checks, m_columns, [&](SpanBox& b, DepthRange c, bool answer) {
            exceedingStays(b, c, within, answer);
        });
    return box;
}

template ColumnSpan ColumnSpans::exact(Meets, ColumnSpan) const;
template ColumnSpan ColumnSpans::exact(Holds, ColumnSpan) const;
template ColumnSpan ColumnSpans::exact(Exceeds, ColumnSpan) const;
template void ColumnSpans::search(Meets, BlockSpan&, bool) const;
template void ColumnSpans::search(Holds, BlockSpan&, bool) const;
template void ColumnSpans::search(Exceeds, BlockSpan&, bool) const;

}  // namespace depthmask
