#include "row_plan.h"

#include <algorithm>

#include "formats.h"
#include "switches.h"

namespace depthmask {

namespace {

bool alike(const RowRun& a, const RowRun& b)
{
    return a.kind == b.kind && a.bounds == b.bounds && a.meetFirst == b.meetFirst &&
           a.exceedFirst == b.exceedFirst && a.freeFirst == b.freeFirst &&
           a.freeEnd == b.freeEnd && a.exceedEnd == b.exceedEnd && a.meetEnd == b.meetEnd;
}

// Writes the column lanes a pass reads into the plan, in its lane form, on
// vector boundaries, padded to whole vectors of the widest instruction set.
// The lower ends hang on the columns and the form alone: where those stay,
// only the upper ends are written again (in the shifted form they hang on
// the band's lower end too).
template <typename Format>
void placeColumns(RowPlan& plan, const TrimTables& trim, DepthRange band, bool shifted,
                  bool lowerEndsStay, ColumnLanesKernels::Kernel writeLanes)
{
    using Lane = typename Format::Lane;
    if (!lowerEndsStay) {
        constexpr size_t vector = kWidestVectorBytes;
        const size_t lanes = (trim.width() + kLanePadding - 1) / kLanePadding * kLanePadding;
        const size_t tableBytes = (lanes * sizeof(Lane) + vector - 1) / vector * vector;
        // Cleared and aligned anew only when the size changes: otherwise
        // only the padding after the lanes, which a narrower image of the
        // same size in vectors may have written, is cleared.
        const size_t bytes = 2 * tableBytes + vector;
        if (plan.columnBytes.size() != bytes) {
            plan.columnBytes.assign(bytes, 0);
            const size_t start = reinterpret_cast<uintptr_t>(plan.columnBytes.data()) % vector;
            plan.columnLo = (vector - start) % vector;
            plan.columnHi = plan.columnLo + tableBytes;
        } else {
            const size_t used = trim.width() * sizeof(Lane);
            for (const size_t table : {plan.columnLo, plan.columnHi})
                std::fill_n(plan.columnBytes.data() + table + used, tableBytes - used, 0);
        }
    }
    uint8_t* bytes = plan.columnBytes.data();
    const ColumnLanes to{lowerEndsStay ? nullptr : bytes + plan.columnLo, bytes + plan.columnHi,
                         shifted, Format::bounds(band)};
    writeLanes(trim.columns(), trim.width(), to);
}

// Whether a row tests the columns' lower ends: not where its own lower end
// is the larger for every column, at most `loMax` (Format::columnLoMax).
inline bool testsBothEnds(int32_t loMax, DepthRange cut)
{
    return cut.lo < loMax;
}

// What a row tests of a column's range beside the column's own ends: the
// band cut by the row's range, where inverting with labels reaches the trim
// range's upper end (keeping labelled pixels, the unlabelled ones' end is
// the nearer). Where only the upper ends count, its lower end is none.
inline DepthRange withinOf(int32_t loMax, DepthRange cut, DepthRange row, unsigned rules)
{
    const bool invertingLabels = (rules & kInvert) && (rules & kUserColoring);
    return {testsBothEnds(loMax, cut) ? cut.lo : INT32_MIN,
            invertingLabels ? row.hi : cut.hi};
}

// A row's kind and the columns' spans it tests, from what it holds of the
// box (`held`), what it cuts from the band and `within`, against the tables'
// columns. `blocks` holds the spans found last, where `searched`: rows one
// after another mostly have the same.
template <typename Format>
KELVANE_INLINE RowColumns findRowColumns(const TrimTables& trim, DepthRange held, DepthRange cut,
                                         DepthRange within, unsigned rules,
                                         TrimTables::BlockSpans& blocks, bool& searched)
{
    const bool bothEnds = testsBothEnds(Format::columnLoMax(trim.columnLoMax()), cut);
    RowColumns found;
    found.kind = bothEnds ? RowRun::Kind::kColumnBothEnds : RowRun::Kind::kColumnUpperEnds;
    // The spans in whole vectors, so that the tested ones start on a
    // vector's first column.
    constexpr size_t lanes = kWidestVectorBytes / Format::kBytes;
    static_assert((lanes & (lanes - 1)) == 0, "spans round by a mask");
    trim.blockSpans(held, lanes, blocks, searched);
    const size_t meetFirst = blocks.meet.first, meetEnd = blocks.meet.end;
    size_t exceedFirst = meetFirst, exceedEnd = meetEnd;
    if (masksColumnsAlone(rules)) {
        // A column's own ends decide alone where its range lies within what
        // the row tests.
        trim.exceedingBlocks(within, lanes, blocks, searched);
        exceedFirst = std::clamp(blocks.exceed.first, meetFirst, meetEnd);
        exceedEnd = std::clamp(blocks.exceed.end, exceedFirst, meetEnd);
    }
    searched = true;
    const bool free = blocks.free.first < blocks.free.end;
    if (free) {
        exceedFirst = std::min(exceedFirst, blocks.free.first);
        exceedEnd = std::max(exceedEnd, blocks.free.end);
    }
    found.meetFirst = static_cast<uint32_t>(meetFirst);
    found.exceedFirst = static_cast<uint32_t>(exceedFirst);
    found.freeFirst = static_cast<uint32_t>(free ? blocks.free.first : exceedFirst);
    found.freeEnd = static_cast<uint32_t>(free ? blocks.free.end : exceedFirst);
    found.exceedEnd = static_cast<uint32_t>(exceedEnd);
    found.meetEnd = static_cast<uint32_t>(meetEnd);
    return found;
}

// Where the spans that `findRowColumns` left in `blocks` for `held` and
// `within` stay: their box, within which the row's kind stays too (the held
// range starts where the row's cut does).
template <typename Format>
TrimTables::SpanBox boxOf(const TrimTables& trim, const TrimTables::BlockSpans& blocks,
                          DepthRange held, DepthRange within, unsigned rules)
{
    using SpanBox = TrimTables::SpanBox;
    SpanBox box = trim.spanBox(blocks, held, within, masksColumnsAlone(rules));
    const int32_t loMax = Format::columnLoMax(trim.columnLoMax());
    if (testsBothEnds(loMax, held))
        box.atMost(SpanBox::kHeldLo, loMax - 1);
    else
        box.atLeast(SpanBox::kHeldLo, loMax);
    return box;
}

// Field by field, into a run or a row's kept spans: copied whole, they
// would be read in wider pieces than they were written in, which the
// processor cannot take from its store buffer and waits for.
template <typename Fields>
void setColumns(Fields& to, const RowColumns& c)
{
    to.kind = c.kind;
    to.meetFirst = c.meetFirst;
    to.exceedFirst = c.exceedFirst;
    to.freeFirst = c.freeFirst;
    to.freeEnd = c.freeEnd;
    to.exceedEnd = c.exceedEnd;
    to.meetEnd = c.meetEnd;
}

// A row's spans, kept by plan `plan`, serve another plan from the same
// columns, form and rules where the row cuts the same from the band and,
// where labels count, its trim range ends alike (it then holds and tests
// the same), or where what it holds and tests lies in their box. The first
// is asked first, as the cheaper.
bool keptFor(const RowPlan::RowSpans& spans, uint64_t plan, DepthRange cut, DepthRange row,
             bool labels, DepthRange held, DepthRange within)
{
    if (plan == 0 || spans.plan != plan)
        return false;
    const bool same = spans.cut == cut && (!labels || spans.rowHi == row.hi);
    return same || spans.box.holds(held, within);
}

void keep(RowPlan::RowSpans& spans, uint64_t plan, DepthRange cut, DepthRange row,
          const TrimTables::SpanBox& box, const RowColumns& columns)
{
    spans.plan = plan;
    spans.cut = cut;
    spans.rowHi = row.hi;
    spans.box = box;
    setColumns(spans.columns, columns);
}

// What a row that lets something through holds of the box: the band cut by
// the row's range, where labelled pixels are never too far. Only pixels in
// the band can keep or lose anything by the box, so the columns' lower ends
// matter only above the band cut by the row.
inline DepthRange heldOf(DepthRange cut, DepthRange row, bool labels)
{
    return {cut.lo, labels ? row.hi : cut.hi};
}

// Where only the columns moved and the rows of every run that tests them
// cut the same from the band, the runs stay: only their kinds and spans are
// found again. No row keeps them: they serve only a plan from the same
// columns, and columns that moved mostly go on moving.
template <typename Format>
void findRunsColumns(RowPlan& plan, const TrimTables& trim, DepthRange band, unsigned rules)
{
    const bool labels = rules & kUserColoring;
    const DepthRange* rows = trim.rows();
    const int32_t loMax = Format::columnLoMax(trim.columnLoMax());
    TrimTables::BlockSpans blocks;
    bool searched = false;
    TrimTables::SpanBox box = TrimTables::SpanBox::nowhere();
    RowColumns found;
    for (RowRun& run : plan.runs) {
        if (run.kind == RowRun::Kind::kCleared)
            continue;
        const DepthRange row = rows[run.first];
        const DepthRange cut = intersect(band, row);
        const DepthRange held = heldOf(cut, row, labels);
        if (trim.everyColumnHolds(held)) {
            setColumns(run, RowColumns{RowRun::Kind::kNoColumn});
            continue;
        }
        const DepthRange within = withinOf(loMax, cut, row, rules);
        if (!box.holds(held, within)) {
            found = findRowColumns<Format>(trim, held, cut, within, rules, blocks, searched);
            box = boxOf<Format>(trim, blocks, held, within, rules);
        }
        setColumns(run, found);
    }
}

}  // namespace

template <typename Format>
void planRows(RowPlan& plan, const TrimTables& trim, DepthRange band, unsigned switches,
              ColumnLanesKernels::Kernel lanes)
{
    const unsigned rules = switches & (kInvert | kUserColoring);
    const bool sameRows = plan.rowTables == trim.rowsGeneration();
    const bool sameColumns = plan.columnTables == trim.columnsGeneration();
    if (sameRows && sameColumns && plan.band == band && plan.form == Format::kForm &&
        plan.rules == rules)
        return;
    const bool invert = rules & kInvert, labels = rules & kUserColoring;
    const bool shifted = testsShiftedBand<Format>(rules);
    const bool planned = plan.plans != 0 && plan.form == Format::kForm;
    // The columns' lanes hang on the columns and the form, and in the shifted
    // form on the band's lower end.
    const bool lanesPlaced = planned && sameColumns;
    const bool columnsStay = lanesPlaced && shifted == plan.columnsShifted &&
                             (!shifted || plan.band.lo == band.lo);
    const bool spansStay = lanesPlaced && plan.rules == rules;
    const uint64_t before = spansStay ? plan.plans : 0, now = ++plan.plans;
    // Kept spans serve only a plan from the same columns: where these moved
    // since the plan before, they mostly go on moving, and the rows keep
    // none (a plan after the columns have stopped keeps them again).
    const bool keeping = sameColumns;
    if (planned && sameRows && plan.band == band && plan.rules == rules && plan.runsCutAlike) {
        findRunsColumns<Format>(plan, trim, band, rules);
        placeColumns<Format>(plan, trim, band, shifted, lanesPlaced, lanes);
        plan.columnTables = trim.columnsGeneration();
        return;
    }
    plan.rowSpans.resize(trim.height());
    plan.runs.clear();
    plan.hiLabelled.resize(trim.height());
    bool runsCutAlike = true;
    // Rows next to each other mostly let the same depths through (every row
    // whose range holds the band does), or nearly: those whose ranges lie in
    // the box of the spans taken last take them (`boxed`) without asking a
    // column. Elsewhere a row's own spans from the plan before, in their own
    // box, are asked next (a band or a row that moves a little mostly leaves
    // a row there), and their box becomes the one the rows after it ask;
    // only where neither holds are the columns searched.
    RowColumns boxed;
    TrimTables::BlockSpans blocks;
    bool searched = false;
    TrimTables::SpanBox box = TrimTables::SpanBox::nowhere();
    const auto spansOf = [&](size_t r, DepthRange cut, DepthRange row, DepthRange held,
                             DepthRange within) KELVANE_LAMBDA_INLINE -> const RowColumns& {
        RowPlan::RowSpans& spans = plan.rowSpans[r];
        if (box.holds(held, within)) {
            if (keeping)
                keep(spans, now, cut, row, box, boxed);
        } else if (keptFor(spans, before, cut, row, labels, held, within)) {
            box = spans.box;
            setColumns(boxed, spans.columns);
            spans.plan = now;
        } else {
            boxed = findRowColumns<Format>(trim, held, cut, within, rules, blocks, searched);
            box = boxOf<Format>(trim, blocks, held, within, rules);
            if (keeping)
                keep(spans, now, cut, row, box, boxed);
        }
        return boxed;
    };
    // In locals, as the columns' lanes.
    const Bounds bandLanes = Format::bounds(band);
    const int32_t loMax = Format::columnLoMax(trim.columnLoMax());
    const DepthRange* rows = trim.rows();
    const size_t height = trim.height();
    for (size_t r = 0; r < height; ++r) {
        const DepthRange row = rows[r];
        const DepthRange cut = intersect(band, row);
        // Without labels, a row is masked by what it cuts from the band
        // alone, and the rows after it that cut the same join its run. One
        // that cuts a range and tests columns takes the shortest way: no run
        // before it cuts the same, and a cut of the band is a range of the
        // lane form's depths, so that no two cuts have the same lanes and
        // its run joins none.
        const auto sameAfter = [&] {
            size_t same = r + 1;
            while (same < height && intersect(band, rows[same]) == cut)
                ++same;
            return same;
        };
        if (!labels && !isEmpty(cut) && !trim.everyColumnHolds(cut)) {
            const RowColumns& columns =
                spansOf(r, cut, row, cut, withinOf(loMax, cut, row, rules));
            const size_t same = sameAfter();
            RowRun& run = plan.runs.emplace_back();
            run.first = r;
            run.count = same - r;
            run.bounds = rowBounds<Format>(bandLanes, cut, row, invert, false);
            setColumns(run, columns);
            r = same - 1;
            continue;
        }
        // Made in place, and taken back where it joins the run before.
        RowRun& next = plan.runs.emplace_back();
        next.first = r;
        next.count = 1;
        // A row that holds no depth of the box is cleared whole, unless
        // inverting, where pixels out of the band turn white, or labelled
        // pixels beyond the band may pass.
        if (invert || labels || cut.lo <= cut.hi) {
            next.bounds = rowBounds<Format>(bandLanes, cut, row, invert, labels);
            // A row tests no column when every column holds what it lets
            // through.
            const DepthRange held = heldOf(cut, row, labels);
            if (trim.everyColumnHolds(held))
                next.kind = RowRun::Kind::kNoColumn;
            else
                setColumns(next, spansOf(r, cut, row, held, withinOf(loMax, cut, row, rules)));
        }
        if (labels && !invert) {
            plan.hiLabelled[r] = next.bounds.hiLabelled;
            next.bounds.hiLabelled = 0;
        }
        const size_t runs = plan.runs.size();
        if (runs > 1 && alike(plan.runs[runs - 2], next)) {
            // A run that tests the columns and holds rows that cut
            // differently might test them differently for other columns.
            runsCutAlike = runsCutAlike && next.kind == RowRun::Kind::kCleared;
            ++plan.runs[runs - 2].count;
            plan.runs.pop_back();
        }
        // Without labels, the rows after it that cut the same join its run,
        // and without inverting, every row that cuts nothing is cleared
        // alike.
        if (!labels) {
            const bool cleared = !invert && isEmpty(cut);
            size_t same = r + 1;
            if (cleared) {
                while (same < height && isEmpty(intersect(band, rows[same])))
                    ++same;
            } else {
                same = sameAfter();
            }
            plan.runs.back().count += same - r - 1;
            r = same - 1;
        }
    }
    if (!columnsStay)
        placeColumns<Format>(plan, trim, band, shifted, lanesPlaced, lanes);
    plan.columnsShifted = shifted;
    plan.rowTables = trim.rowsGeneration();
    plan.columnTables = trim.columnsGeneration();
    plan.runsCutAlike = runsCutAlike;
    plan.band = band;
    plan.form = Format::kForm;
    plan.rules = rules;
}

template void planRows<RGBA>(RowPlan&, const TrimTables&, DepthRange, unsigned,
                             ColumnLanesKernels::Kernel);
template void planRows<RGBANear>(RowPlan&, const TrimTables&, DepthRange, unsigned,
                                 ColumnLanesKernels::Kernel);
template void planRows<YUV>(RowPlan&, const TrimTables&, DepthRange, unsigned,
                            ColumnLanesKernels::Kernel);
template void planRows<YUVNear>(RowPlan&, const TrimTables&, DepthRange, unsigned,
                                ColumnLanesKernels::Kernel);
template void planRows<YUVFullRange>(RowPlan&, const TrimTables&, DepthRange, unsigned,
                                     ColumnLanesKernels::Kernel);

}  // namespace depthmask
