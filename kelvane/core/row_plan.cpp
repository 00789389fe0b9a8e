#include "row_plan.h"

#include <algorithm>

#include "formats.h"
#include "switches.h"
#include "vectors.h"

namespace depthmask {

namespace {

using Kind = RowColumns::Kind;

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

// What a plan takes from the one it was before, all decided here.
struct Reuse {
    // It is the plan for these tables, band, form and rules already.
    bool current;
    // Only the columns moved, and the rows of every run that tests them cut
    // the same from the band: the runs stay, and only their columns are
    // found again.
    bool runsStay;
    // The columns' lanes hang on the columns and the form, and in the
    // shifted form on the band's lower end: the lower ends stay, or all.
    bool lowerLanesStay, lanesStay;
    // The plan whose rows' kept spans serve this one, 0 for none: kept
    // spans serve only a plan from the same columns, form and rules.
    uint64_t keptBy;
    // Whether the rows keep their spans for the next plan: where the
    // columns moved since the plan before, they mostly go on moving, and
    // the rows keep none (a plan after the columns have stopped keeps them
    // again).
    bool keep;
};

template <typename Format>
Reuse reuseOf(const RowPlan& plan, const TrimTables& trim, DepthRange band, unsigned rules,
              bool shifted)
{
    const bool sameRows = plan.rowTables == trim.rowsGeneration();
    const bool sameColumns = plan.columnTables == trim.columnsGeneration();
    const bool sameForm = plan.form == Format::kForm;
    const bool sameCut = plan.band == band && plan.rules == rules;
    const bool planned = plan.plans != 0 && sameForm;
    Reuse r;
    r.current = sameRows && sameColumns && sameForm && sameCut;
    r.runsStay = planned && sameRows && sameCut && plan.runsCutAlike;
    r.lowerLanesStay = planned && sameColumns;
    r.lanesStay = r.lowerLanesStay && shifted == plan.columnsShifted &&
                  (!shifted || plan.band.lo == band.lo);
    r.keptBy = r.lowerLanesStay && plan.rules == rules ? plan.plans : 0;
    r.keep = sameColumns;
    return r;
}

// What a row that lets something through holds of the box: the band cut by
// the row's range, where labelled pixels are never too far. Only pixels in
// the band can keep or lose anything by the box, so the columns' lower ends
// matter only above the band cut by the row.
inline DepthRange heldOf(DepthRange cut, DepthRange row, bool labels)
{
    return {cut.lo, labels ? row.hi : cut.hi};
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

// Field by field, into a run or a row's kept spans: copied whole, they
// would be read in wider pieces than they were written in, which the
// processor cannot take from its store buffer and waits for.
inline void setColumns(RowColumns& to, const RowColumns& c)
{
    to.kind = c.kind;
    to.meetFirst = c.meetFirst;
    to.exceedFirst = c.exceedFirst;
    to.freeFirst = c.freeFirst;
    to.freeEnd = c.freeEnd;
    to.exceedEnd = c.exceedEnd;
    to.meetEnd = c.meetEnd;
}

// The kinds and spans of the rows of one plan. Rows next to each other
// mostly let the same depths through (every row whose range holds the band
// does), or nearly: those whose ranges lie in the box of the spans taken
// last take them without asking a column. Elsewhere a row's own spans from
// the plan before, in their own box, are asked next (a band or a row that
// moves a little mostly leaves a row there), and their box becomes the one
// the rows after it ask; only where neither holds are the columns searched.
template <typename Format>
class RowColumnsFinder {
public:
    // The spans in whole vectors, so that the tested ones start on a
    // vector's first column.
    static constexpr size_t kBlock = kWidestVectorBytes / Format::kBytes;
    static_assert((kBlock & (kBlock - 1)) == 0, "spans round by a mask");

    // The spans are searched, and the ones found last kept, apart from the
    // rest of what this holds: the searches run out of line, and where they
    // could reach this, GCC would read all of it from memory again.
    RowColumnsFinder(RowPlan& plan, const TrimTables& trim, unsigned rules, const Reuse& reuse,
                     uint64_t now, const ColumnSpans& spans, BlockSpans& blocks)
        : m_plan(plan), m_trim(trim), m_spans(spans), m_blocks(blocks), m_rules(rules),
          m_loMax(Format::columnLoMax(trim.columnLoMax())), m_keptBy(reuse.keptBy), m_now(now),
          m_keep(reuse.keep)
    {
    }

    // Row `r`'s kind and spans, from what it cuts from the band.
    KELVANE_INLINE const RowColumns& of(size_t r, DepthRange cut, DepthRange row)
    {
        const DepthRange held = heldOf(cut, row, m_rules & kUserColoring);
        if (m_trim.everyColumnHolds(held))
            return kNoColumn;
        const DepthRange within = withinOf(m_loMax, cut, row, m_rules);
        RowPlan::RowSpans& kept = m_plan.rowSpans[r];
        if (m_box.holds(held, within)) {
            if (m_keep)
                keep(kept, cut, row);
        } else if (servesHere(kept, cut, row, held, within)) {
            m_box = kept.box;
            setColumns(m_boxed, kept.columns);
            kept.plan = m_now;
        } else {
            search(held, cut, within);
            if (m_keep)
                keep(kept, cut, row);
        }
        return m_boxed;
    }

private:
    static constexpr RowColumns kNoColumn{Kind::kNoColumn};

    // A row's spans, kept by an earlier plan, serve this one where the row
    // cuts the same from the band and, where labels count, its trim range
    // ends alike (it then holds and tests the same), or where what it holds
    // and tests lies in their box. The first is asked first, as the cheaper.
    bool servesHere(const RowPlan::RowSpans& kept, DepthRange cut, DepthRange row,
                    DepthRange held, DepthRange within) const
    {
        if (m_keptBy == 0 || kept.plan != m_keptBy)
            return false;
        const bool labels = m_rules & kUserColoring;
        const bool same = kept.cut == cut && (!labels || kept.rowHi == row.hi);
        return same || kept.box.holds(held, within);
    }

    void keep(RowPlan::RowSpans& kept, DepthRange cut, DepthRange row) const
    {
        kept.plan = m_now;
        kept.cut = cut;
        kept.rowHi = row.hi;
        kept.box = m_box;
        setColumns(kept.columns, m_boxed);
    }

    // The spans of what the row holds and tests, searched from the last
    // ones found (rows one after another mostly have the same), and their
    // box, within which the row's kind stays too (the held range starts
    // where the row's cut does).
    KELVANE_INLINE void search(DepthRange held, DepthRange cut, DepthRange within)
    {
        const bool bothEnds = testsBothEnds(m_loMax, cut);
        const bool alone = masksColumnsAlone(m_rules);
        m_spans.find(Meets{held}, m_blocks.meet, m_searched);
        m_spans.find(Holds{held}, m_blocks.free, m_searched);
        if (alone)
            m_spans.find(Exceeds{within}, m_blocks.exceed, m_searched);
        m_searched = true;
        m_boxed = spansOf(bothEnds ? Kind::kColumnBothEnds : Kind::kColumnUpperEnds, alone);
        m_box = m_spans.boxOf(m_blocks, held, within, alone);
        if (testsBothEnds(m_loMax, held))
            m_box.atMost(SpanBox::kHeldLo, m_loMax - 1);
        else
            m_box.atLeast(SpanBox::kHeldLo, m_loMax);
    }

    // The spans as a run holds them: a column's own ends decide alone where
    // its range lies within what the row tests (`alone`).
    RowColumns spansOf(Kind kind, bool alone) const
    {
        const ColumnSpan meet = m_blocks.meet.blocks, free = m_blocks.free.blocks;
        size_t exceedFirst = meet.first, exceedEnd = meet.end;
        if (alone) {
            exceedFirst = std::clamp(m_blocks.exceed.blocks.first, meet.first, meet.end);
            exceedEnd = std::clamp(m_blocks.exceed.blocks.end, exceedFirst, meet.end);
        }
        const bool anyFree = free.first < free.end;
        if (anyFree) {
            exceedFirst = std::min(exceedFirst, free.first);
            exceedEnd = std::max(exceedEnd, free.end);
        }
        const auto at = [](size_t column) { return static_cast<uint32_t>(column); };
        RowColumns c;
        c.kind = kind;
        c.meetFirst = at(meet.first);
        c.exceedFirst = at(exceedFirst);
        c.freeFirst = at(anyFree ? free.first : exceedFirst);
        c.freeEnd = at(anyFree ? free.end : exceedFirst);
        c.exceedEnd = at(exceedEnd);
        c.meetEnd = at(meet.end);
        return c;
    }

    RowPlan& m_plan;
    const TrimTables& m_trim;
    const ColumnSpans& m_spans;
    BlockSpans& m_blocks;
    const unsigned m_rules;
    const int32_t m_loMax;
    const uint64_t m_keptBy, m_now;
    const bool m_keep;
    bool m_searched = false;
    SpanBox m_box = SpanBox::nowhere();
    RowColumns m_boxed;
};

// Where two runs next to each other mask alike, the second joins the first.
bool alike(const RowRun& a, const RowRun& b)
{
    return a.bounds == b.bounds && a.columns == b.columns;
}

// The rows after `r` that a pass masks as it does `r`: without labels, a
// row is masked by what it cuts from the band alone, and without inverting,
// every row that cuts nothing is cleared alike.
KELVANE_INLINE size_t sameAfter(const DepthRange* rows, size_t height, size_t r, DepthRange band,
                                DepthRange cut, unsigned rules)
{
    size_t same = r + 1;
    if (rules & kUserColoring)
        return same;
    if (!(rules & kInvert) && isEmpty(cut)) {
        while (same < height && isEmpty(intersect(band, rows[same])))
            ++same;
    } else {
        while (same < height && intersect(band, rows[same]) == cut)
            ++same;
    }
    return same;
}

// Finds the runs of the rows anew, in `plan.runs`.
template <typename Format>
void findRuns(RowPlan& plan, const TrimTables& trim, DepthRange band, unsigned rules,
              RowColumnsFinder<Format>& columns)
{
    const bool invert = rules & kInvert, labels = rules & kUserColoring;
    plan.rowSpans.resize(trim.height());
    plan.runs.clear();
    plan.hiLabelled.resize(trim.height());
    bool runsCutAlike = true;
    // In locals, as the columns' lanes.
    const Bounds bandLanes = Format::bounds(band);
    const DepthRange* rows = trim.rows();
    const size_t height = trim.height();
    for (size_t r = 0, end; r < height; r = end) {
        const DepthRange row = rows[r], cut = intersect(band, row);
        end = sameAfter(rows, height, r, band, cut, rules);
        // Made in place, and taken back where it joins the run before.
        RowRun& run = plan.runs.emplace_back();
        run.first = r;
        run.count = end - r;
        // A row that holds no depth of the box is cleared whole, unless
        // inverting, where pixels out of the band turn white, or labelled
        // pixels beyond the band may pass.
        if (invert || labels || !isEmpty(cut)) {
            run.bounds = rowBounds<Format>(bandLanes, cut, row, invert, labels);
            setColumns(run.columns, columns.of(r, cut, row));
        }
        if (labels && !invert) {
            plan.hiLabelled[r] = run.bounds.hiLabelled;
            run.bounds.hiLabelled = 0;
        }
        // Without labels, rows that cut a range from the band join no run
        // before: a cut of the band is a range of the lane form's depths,
        // so that no two cuts have the same lanes.
        const bool mayJoin = labels || isEmpty(cut);
        const size_t runs = plan.runs.size();
        if (mayJoin && runs > 1 && alike(plan.runs[runs - 2], run)) {
            // A run that tests the columns and holds rows that cut
            // differently might test them differently for other columns.
            runsCutAlike = runsCutAlike && run.columns.kind == Kind::kCleared;
            plan.runs[runs - 2].count += run.count;
            plan.runs.pop_back();
        }
    }
    plan.runsCutAlike = runsCutAlike;
}

// The runs as they stand, their kinds and spans found again for the
// columns as they now are (see Reuse::runsStay).
template <typename Format>
void findRunsColumns(RowPlan& plan, const TrimTables& trim, DepthRange band,
                     RowColumnsFinder<Format>& columns)
{
    const DepthRange* rows = trim.rows();
    for (RowRun& run : plan.runs) {
        if (run.columns.kind == Kind::kCleared)
            continue;
        const DepthRange row = rows[run.first];
        setColumns(run.columns, columns.of(run.first, intersect(band, row), row));
    }
}

}  // namespace

template <typename Format>
void planRows(RowPlan& plan, const TrimTables& trim, DepthRange band, unsigned switches,
              ColumnLanesKernels::Kernel lanes)
{
    // Those of the rules that shape the runs which the format obeys: known
    // to the compiler where it obeys neither.
    const unsigned rules = switches & (kInvert | kUserColoring) & Format::kSwitches;
    const bool shifted = testsShiftedBand<Format>(rules);
    const Reuse reuse = reuseOf<Format>(plan, trim, band, rules, shifted);
    if (reuse.current)
        return;
    const ColumnSpans spans(trim, RowColumnsFinder<Format>::kBlock);
    BlockSpans blocks;
    RowColumnsFinder<Format> columns(plan, trim, rules, reuse, ++plan.plans, spans, blocks);
    if (reuse.runsStay) {
        findRunsColumns<Format>(plan, trim, band, columns);
    } else {
        findRuns<Format>(plan, trim, band, rules, columns);
        plan.rowTables = trim.rowsGeneration();
        plan.band = band;
        plan.form = Format::kForm;
        plan.rules = rules;
    }
    if (!reuse.lanesStay)
        placeColumns<Format>(plan, trim, band, shifted, reuse.lowerLanesStay, lanes);
    plan.columnsShifted = shifted;
    plan.columnTables = trim.columnsGeneration();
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
