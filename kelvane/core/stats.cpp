#include "stats.h"

#include "camera.h"

namespace depthmask {

namespace {

// Out of line, so that the x87 rounds its arithmetic as a double does (see
// DoubleRounding).
__attribute__((noinline)) Summary summarize(const Stats& s, LineModel columns, LineModel rows)
{
    Summary m;
    if (s.count == 0)
        return m;
    // A pixel's coordinate is (slope x line + offset) x depth, its line
    // counted from 1: summed, slope x (sum of line x depth) + offset x
    // (sum of depths).
    const double n = static_cast<double>(s.count);
    const double depths = static_cast<double>(s.depths);
    m.column = static_cast<double>(s.columns) / n;
    m.row = static_cast<double>(s.rows) / n;
    m.z = depths / n;
    const double alongColumns = static_cast<double>(s.columnDepths + s.depths);
    const double alongRows = static_cast<double>(s.rowDepths + s.depths);
    m.x = (columns.slope * alongColumns + columns.offset * depths) / n;
    m.y = (rows.slope * alongRows + rows.offset * depths) / n;
    if (s.nearestDepth != 0) {
        const double v = s.nearestDepth;
        m.nearestX = (columns.slope * (s.nearestColumn + 1.0) + columns.offset) * v;
        m.nearestY = (rows.slope * (s.nearestRow + 1.0) + rows.offset) * v;
        m.nearestZ = v;
    }
    return m;
}

}  // namespace

Summary summaryOf(const Stats& stats, const View& view, int width, int height)
{
    const DoubleRounding rounding;
    return summarize(stats, lineModel(view, width, false), lineModel(view, height, true));
}

}  // namespace depthmask
