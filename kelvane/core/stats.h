// The numbers of the pixels that pass: what they sum, the kernels that sum
// them, and what they come to in the scene.
#ifndef KELVANE_CORE_STATS_H
#define KELVANE_CORE_STATS_H

#include <cstddef>
#include <cstdint>

#include "kernel_kind.h"
#include "lane_forms.h"
#include "switches.h"

namespace depthmask {

struct Pass;
struct View;

// The pixels that pass a pass (in the band, with the label rule, and inside
// the box when trimming), whatever whitening and invert then write.
// Columns and rows are counted from 0 at the start of the buffer and of
// each row; every number is exact.
struct Stats {
    uint64_t count = 0;   // the pixels that pass
    uint64_t pixels = 0;  // all of the image's
    // Sums over the pixels that pass.
    uint64_t columns = 0, rows = 0, depths = 0, columnDepths = 0, rowDepths = 0;
    // The one with the smallest depth above 0, the first in buffer order
    // among equals; a depth of 0 where none has a reading.
    uint32_t nearestColumn = 0, nearestRow = 0, nearestDepth = 0;
    // The smallest rectangle that holds them all, inclusive; where none
    // passes, the first are beyond the last.
    uint32_t firstColumn = UINT32_MAX, firstRow = UINT32_MAX, lastColumn = 0, lastRow = 0;
};

// The means of the pixels that pass and the nearest one's coordinates, in
// the scene as the box's camera measures it: for steering, worked out in
// double precision from the exact sums, not in the box's precision.
struct Summary {
    double column = 0, row = 0, x = 0, y = 0, z = 0;
    double nearestX = 0, nearestY = 0, nearestZ = 0;
};
Summary summaryOf(const Stats& stats, const View& view, int width, int height);

// The kernels that sum the pixels that pass, which depend on the box and
// the labels alone (ruleOf). They sum each column into columnBytes(width)
// bytes of their caller's, which they clear, and find the nearest depth and
// its row; its column is the caller's to find. A pass of a block of rows
// adds its rows to the numbers of the blocks before it: the first block
// starts them afresh, the last completes them.
struct StatsKernels
    : KernelKind<void(const Pass& pass, uint8_t* columns, Stats& stats), kLaneFormCount, 4> {
    static constexpr size_t kColumnBytesPerPixel = 8;  // a count and a depth sum
    static constexpr size_t columnBytes(size_t width)
    {
        return (width + kWidestVectorBytes) * kColumnBytesPerPixel + kWidestVectorBytes;
    }
    static constexpr size_t ruleOf(unsigned switches)
    {
        return ((switches & kTrim) ? 1 : 0) | ((switches & kUserColoring) ? 2 : 0);
    }
    static constexpr unsigned switchesOf(size_t rule)
    {
        return ((rule & 1) ? kTrim : 0) | ((rule & 2) ? kUserColoring : 0);
    }
};

// The rules the numbers decide pixels by in a pass of a format: those of a
// whitening pass that does not invert, with the box and the labels the
// pass's own.
template <typename Format>
constexpr unsigned statsRules(unsigned switches)
{
    return passSwitches(kWhitening | (switches & (kTrim | kUserColoring)), Format::kSwitches);
}

}  // namespace depthmask

#endif
