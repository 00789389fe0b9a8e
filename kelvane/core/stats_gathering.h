// How a frame's numbers are taken beside the pass (see stats.h).
#ifndef KELVANE_CORE_STATS_GATHERING_H
#define KELVANE_CORE_STATS_GATHERING_H

#include <cstdint>
#include <vector>

#include "pass.h"
#include "row_plan.h"
#include "stats.h"

namespace depthmask {

// Takes a frame's numbers, and keeps what that needs between frames.
class StatsGathering {
public:
    // From the frame as it arrives, before the pass rewrites it, by `rules`
    // (statsRules): with the box, the pass's own tables and, where the pass
    // has one for these rules (trimming without inverting, `passSwitches`),
    // its plan; otherwise a plan of their own, whose lanes `lanes` writes.
    template <typename Format>
    void take(const Pass& pass, unsigned passSwitches, unsigned rules,
              StatsKernels::Kernel tally, ColumnLanesKernels::Kernel lanes);
    // Nothing taken: a frame of `pixels` of which none passes.
    void clear(uint64_t pixels = 0);
    const Stats& found() const { return m_found; }

private:
    RowPlan m_rows;
    std::vector<uint8_t> m_columns;  // the columns' sums, for the image's width
    Stats m_found;
};

}  // namespace depthmask

#endif
