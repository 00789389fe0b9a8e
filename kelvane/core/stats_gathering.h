// How a frame's numbers are taken beside the pass (see stats.h).
#ifndef KELVANE_CORE_STATS_GATHERING_H
#define KELVANE_CORE_STATS_GATHERING_H

#include <cstdint>
#include <vector>

#include "pass.h"
#include "stats.h"
#include "switches.h"

namespace depthmask {

// Whether the numbers need a plan of their own, by their rules (statsRules)
// and the pass's switches: with the box, where the pass has none for their
// rules (it goes without the box, or inverts).
constexpr bool needsOwnPlan(unsigned rules, unsigned passSwitches)
{
    return (rules & kTrim) && (!(passSwitches & kTrim) || (passSwitches & kInvert));
}

// Takes a frame's numbers, and keeps what that needs between frames.
class StatsGathering {
public:
    // From the frame as it arrives, before the pass rewrites it, by `rules`
    // (statsRules), through `counted`: the pass with a plan for these rules
    // where it trims (see needsOwnPlan). A pass of a block of rows adds
    // them to those of the blocks before it (see StatsKernels).
    template <typename Format>
    void take(const Pass& counted, unsigned rules, StatsKernels::Kernel tally);
    // Nothing taken: a frame of `pixels` of which none passes.
    void clear(uint64_t pixels = 0);
    // Numbers taken otherwise (see Regions::take).
    void assign(const Stats& stats) { m_found = stats; }
    const Stats& found() const { return m_found; }

private:
    std::vector<uint8_t> m_columns;  // the columns' sums, for the image's width
    std::vector<uint8_t> m_nearestRow;  // the nearest pixel's row, as it arrived
    Stats m_found;
};

}  // namespace depthmask

#endif
