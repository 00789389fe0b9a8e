#include "row_plan.h"

#include <algorithm>
#include <cstring>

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
template <typename Format>
void placeColumns(RowPlan& plan, const TrimTables& trim, DepthRange band, bool shifted)
{
    using Lane = typename Format::Lane;
    constexpr size_t vector = kWidestVectorBytes;
    const size_t lanes = (trim.width() + kLanePadding - 1) / kLanePadding * kLanePadding;
    const size_t tableBytes = (lanes * sizeof(Lane) + vector - 1) / vector * vector;
    plan.columnBytes.assign(2 * tableBytes + vector, 0);
    const size_t start = reinterpret_cast<uintptr_t>(plan.columnBytes.data()) % vector;
    plan.columnLo = (vector - start) % vector;
    plan.columnHi = plan.columnLo + tableBytes;
    uint8_t* lo = plan.columnBytes.data() + plan.columnLo;
    uint8_t* hi = plan.columnBytes.data() + plan.columnHi;
    // In locals: the stores of bytes might otherwise be taken to change the
    // tables.
    const DepthRange* columns = trim.columns();
    const size_t width = trim.width();
    const Bounds bandLanes = Format::bounds(band);
    for (size_t c = 0; c < width; ++c) {
        const Bounds b = Format::bounds(columns[c]);
        const Lane loLane = static_cast<Lane>(b.lo);
        const Lane hiLane = static_cast<Lane>(shifted ? shiftedLimit(bandLanes, b.hi) : b.hi);
        std::memcpy(lo + c * sizeof(Lane), &loLane, sizeof loLane);
        std::memcpy(hi + c * sizeof(Lane), &hiLane, sizeof hiLane);
    }
}

}  // namespace

template <typename Format>
void planRows(RowPlan& plan, const TrimTables& trim, DepthRange band, unsigned switches)
{
    const unsigned rules = switches & (kInvert | kUserColoring);
    if (plan.tables == trim.generation() && plan.band == band &&
        plan.form == Format::kForm && plan.rules == rules)
        return;
    const bool invert = rules & kInvert, labels = rules & kUserColoring;
    const bool shifted = testsShiftedBand<Format>(rules);
    const bool sameTables = plan.tables == trim.generation() && plan.form == Format::kForm;
    const bool columnsStay = sameTables && !shifted && !plan.columnsShifted;
    const bool spansStay = sameTables && plan.rules == rules;
    const uint64_t before = spansStay ? plan.plans : 0, now = ++plan.plans;
    plan.rowSpans.resize(trim.height());
    plan.runs.clear();
    plan.hiLabelled.resize(trim.height());
    // Rows next to each other mostly let the same depths through (every row
    // whose range holds the band does): those take the columns' spans of
    // the row before. The spans go from row to row in locals, field by
    // field: copied whole, they are read in wider pieces than they were
    // written in, which the processor cannot take from its store buffer
    // and waits for.
    DepthRange lastHeld = kNoDepths;
    RowRun::Kind lastKind = RowRun::Kind::kCleared;
    uint32_t lastMeetFirst = 0, lastExceedFirst = 0, lastFreeFirst = 0, lastFreeEnd = 0,
             lastExceedEnd = 0, lastMeetEnd = 0;
    TrimTables::BlockSpans blocks;
    bool searched = false;
    // In locals, as the columns' lanes.
    const DepthRange* rows = trim.rows();
    const size_t height = trim.height();
    for (size_t r = 0; r < height; ++r) {
        const DepthRange row = rows[r];
        const DepthRange cut = intersect(band, row);
        // Made in place, and taken back where it joins the run before.
        RowRun& next = plan.runs.emplace_back();
        next.first = r;
        next.count = 1;
        // A row that holds no depth of the box is cleared whole, unless
        // inverting, where pixels out of the band turn white, or labelled
        // pixels beyond the band may pass.
        if (invert || labels || cut.lo <= cut.hi) {
            next.bounds = rowBounds<Format>(band, row, invert, labels);
            // A row tests no column when every column holds what it lets
            // through: the band cut by the row's range, where labelled
            // pixels are never too far. Only pixels in the band can keep or
            // lose anything by the box, so the columns' lower ends matter
            // only above the band cut by the row.
            const DepthRange held{cut.lo, labels ? row.hi : cut.hi};
            if (trim.everyColumnHolds(held)) {
                next.kind = RowRun::Kind::kNoColumn;
            } else {
                RowPlan::RowSpans& spans = plan.rowSpans[r];
                if (!(held == lastHeld) && spans.plan == before && before != 0 && spans.cut == cut) {
                    lastKind = spans.kind;
                    lastMeetFirst = spans.meetFirst;
                    lastExceedFirst = spans.exceedFirst;
                    lastFreeFirst = spans.freeFirst;
                    lastFreeEnd = spans.freeEnd;
                    lastExceedEnd = spans.exceedEnd;
                    lastMeetEnd = spans.meetEnd;
                    lastHeld = held;
                } else if (!(held == lastHeld)) {
                    const bool bothEnds = cut.lo < Format::columnLoMax(trim);
                    lastKind = bothEnds ? RowRun::Kind::kColumnBothEnds
                                        : RowRun::Kind::kColumnUpperEnds;
                    // The spans in whole vectors, so that the tested ones
                    // start on a vector's first column.
                    constexpr size_t lanes = kWidestVectorBytes / Format::kBytes;
                    static_assert((lanes & (lanes - 1)) == 0, "spans round by a mask");
                    trim.blockSpans(held, lanes, blocks, searched);
                    const size_t meetFirst = blocks.meet.first, meetEnd = blocks.meet.end;
                    size_t exceedFirst = meetFirst, exceedEnd = meetEnd;
                    if (masksColumnsAlone(rules)) {
                        // A column's own ends decide alone where its range
                        // lies within what the row tests: the band cut by
                        // the row's range, where inverting with labels
                        // reaches the trim range's upper end (keeping
                        // labelled pixels, the unlabelled ones' end is the
                        // nearer). Where the row's lower end is the larger
                        // for every column, only the upper ends count.
                        const DepthRange within{bothEnds ? cut.lo : INT32_MIN,
                                                invert && labels ? row.hi : cut.hi};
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
                    lastMeetFirst = static_cast<uint32_t>(meetFirst);
                    lastExceedFirst = static_cast<uint32_t>(exceedFirst);
                    lastFreeFirst = static_cast<uint32_t>(free ? blocks.free.first : exceedFirst);
                    lastFreeEnd = static_cast<uint32_t>(free ? blocks.free.end : exceedFirst);
                    lastExceedEnd = static_cast<uint32_t>(exceedEnd);
                    lastMeetEnd = static_cast<uint32_t>(meetEnd);
                    lastHeld = held;
                }
                next.kind = lastKind;
                next.meetFirst = lastMeetFirst;
                next.exceedFirst = lastExceedFirst;
                next.freeFirst = lastFreeFirst;
                next.freeEnd = lastFreeEnd;
                next.exceedEnd = lastExceedEnd;
                next.meetEnd = lastMeetEnd;
                // Field by field, for the same reason as the spans above.
                spans.plan = now;
                spans.cut = cut;
                spans.kind = lastKind;
                spans.meetFirst = lastMeetFirst;
                spans.exceedFirst = lastExceedFirst;
                spans.freeFirst = lastFreeFirst;
                spans.freeEnd = lastFreeEnd;
                spans.exceedEnd = lastExceedEnd;
                spans.meetEnd = lastMeetEnd;
            }
        }
        if (labels && !invert) {
            plan.hiLabelled[r] = next.bounds.hiLabelled;
            next.bounds.hiLabelled = 0;
        }
        const size_t runs = plan.runs.size();
        if (runs > 1 && alike(plan.runs[runs - 2], next)) {
            ++plan.runs[runs - 2].count;
            plan.runs.pop_back();
        }
        // Without labels a row is masked by what it cuts from the band
        // alone: the rows after it that cut the same join its run, and
        // without inverting, every row that cuts nothing is cleared alike.
        if (!labels) {
            const bool cleared = !invert && isEmpty(cut);
            size_t same = r + 1;
            if (cleared) {
                while (same < height && isEmpty(intersect(band, rows[same])))
                    ++same;
            } else {
                while (same < height && intersect(band, rows[same]) == cut)
                    ++same;
            }
            plan.runs.back().count += same - r - 1;
            r = same - 1;
        }
    }
    if (!columnsStay)
        placeColumns<Format>(plan, trim, band, shifted);
    plan.columnsShifted = shifted;
    plan.tables = trim.generation();
    plan.band = band;
    plan.form = Format::kForm;
    plan.rules = rules;
}

template void planRows<RGBA>(RowPlan&, const TrimTables&, DepthRange, unsigned);
template void planRows<RGBANear>(RowPlan&, const TrimTables&, DepthRange, unsigned);
template void planRows<YUV>(RowPlan&, const TrimTables&, DepthRange, unsigned);
template void planRows<YUVNear>(RowPlan&, const TrimTables&, DepthRange, unsigned);
template void planRows<YUVFullRange>(RowPlan&, const TrimTables&, DepthRange, unsigned);

}  // namespace depthmask
