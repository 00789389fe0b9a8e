#include "row_plan.h"

#include <algorithm>
#include <cstring>

namespace depthmask {

namespace {

bool alike(const RowRun& a, const RowRun& b)
{
    return a.kind == b.kind && a.bounds == b.bounds && a.meetFirst == b.meetFirst &&
           a.freeFirst == b.freeFirst && a.freeEnd == b.freeEnd && a.meetEnd == b.meetEnd;
}

// Copies the column lanes a pass reads into the plan, on vector boundaries.
template <typename Format>
void placeColumns(RowPlan& plan, const TrimTables& trim, DepthRange band, bool shifted)
{
    using Lane = typename Format::Lane;
    const TrimTables::Columns<Lane>& columns = Format::columns(trim);
    constexpr size_t vector = kWidestVectorBytes;
    const size_t laneBytes = columns.hi.size() * sizeof(Lane);
    const size_t tableBytes = (laneBytes + vector - 1) / vector * vector;
    plan.columnBytes.assign(2 * tableBytes + vector, 0);
    const size_t start = reinterpret_cast<uintptr_t>(plan.columnBytes.data()) % vector;
    plan.columnLo = (vector - start) % vector;
    plan.columnHi = plan.columnLo + tableBytes;
    uint8_t* lo = plan.columnBytes.data() + plan.columnLo;
    uint8_t* hi = plan.columnBytes.data() + plan.columnHi;
    std::memcpy(lo, columns.lo.data(), laneBytes);
    if (!shifted) {
        std::memcpy(hi, columns.hi.data(), laneBytes);
        return;
    }
    const Bounds bandLanes = Format::bounds(band);
    for (size_t c = 0; c < columns.hi.size(); ++c) {
        const Lane limit = static_cast<Lane>(shiftedLimit(bandLanes, columns.hi[c]));
        std::memcpy(hi + c * sizeof(Lane), &limit, sizeof limit);
    }
}

}  // namespace

template <typename Format>
void planRows(RowPlan& plan, const TrimTables& trim, DepthRange band, unsigned switches)
{
    const unsigned rules = switches & (kInvert | kUserColoring);
    if (plan.tables == trim.generation() && plan.band.lo == band.lo && plan.band.hi == band.hi &&
        plan.form == Format::kForm && plan.rules == rules)
        return;
    const bool invert = rules & kInvert, labels = rules & kUserColoring;
    plan.runs.clear();
    plan.hiLabelled.resize(trim.height());
    for (size_t r = 0; r < trim.height(); ++r) {
        const DepthRange row = trim.rows()[r];
        const DepthRange cut = intersect(band, row);
        RowRun next;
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
                next.kind = cut.lo < Format::columnLoMax(trim) ? RowRun::Kind::kColumnBothEnds
                                                               : RowRun::Kind::kColumnUpperEnds;
                // The spans in whole vectors, so that the tested ones start
                // on a vector's first column: the free span narrowed, the
                // span that meets the row's range widened.
                constexpr size_t lanes = kWidestVectorBytes / Format::kBytes;
                const TrimTables::ColumnSpan meet = trim.columnsMeeting(held);
                const TrimTables::ColumnSpan free = trim.columnsHolding(held);
                next.meetFirst = meet.first / lanes * lanes;
                next.meetEnd = std::min((meet.end + lanes - 1) / lanes * lanes, trim.width());
                const size_t first = (free.first + lanes - 1) / lanes * lanes;
                const size_t end = free.end / lanes * lanes;
                next.freeFirst = next.freeEnd = next.meetFirst;
                if (first < end) {
                    next.freeFirst = first;
                    next.freeEnd = end;
                }
            }
        }
        if (labels && !invert) {
            plan.hiLabelled[r] = next.bounds.hiLabelled;
            next.bounds.hiLabelled = 0;
        }
        if (!plan.runs.empty() && alike(plan.runs.back(), next))
            ++plan.runs.back().count;
        else
            plan.runs.push_back(next);
    }
    placeColumns<Format>(plan, trim, band, testsShiftedBand<Format>(rules));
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
