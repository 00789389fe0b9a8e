// A pass over a whole image, and the kernels that make it: one for each
// lane form and combination of switches, built for each instruction set.
#ifndef KELVANE_CORE_KERNELS_H
#define KELVANE_CORE_KERNELS_H

#include <array>
#include <cstddef>
#include <cstdint>

#include "formats.h"
#include "geometry.h"
#include "row_plan.h"
#include "steady.h"
#include "switches.h"
#include "trim_tables.h"

namespace depthmask {

struct Pass {
    uint8_t* pixels;
    size_t width, height;
    DepthRange band;  // the truncated limits
    const TrimTables* trim;
    const RowPlan* rows;  // with the box on
};

using Kernel = void (*)(const Pass&);
using KernelTable = std::array<Kernel, kSwitchCombinations>;
using KernelTables = std::array<KernelTable, kLaneFormCount>;

// The kernels that gather the Stats of a pass, which depend on the box and
// the labels alone: by statsKernelOf. They sum each column into
// statsColumnBytes(width) bytes of their caller's, which they clear, and
// leave the nearest pixel's column to findNearestColumn.
using StatsKernel = void (*)(const Pass&, uint8_t* columns, Stats&);
constexpr size_t kStatsColumnBytesPerPixel = 8;  // a count and a depth sum
constexpr size_t statsColumnBytes(size_t width)
{
    return (width + kWidestVectorBytes) * kStatsColumnBytesPerPixel + kWidestVectorBytes;
}
using StatsKernelTable = std::array<StatsKernel, 4>;
using StatsKernelTables = std::array<StatsKernelTable, kLaneFormCount>;
constexpr size_t statsKernelOf(unsigned switches)
{
    return ((switches & kTrim) ? 1 : 0) | ((switches & kUserColoring) ? 2 : 0);
}

// The box's columns, each the intersection of its halves (`above` and
// `below`, `count` of each: an image's width, which an int holds), into
// `columns`, which shares no byte with them.
using ColumnTableKernel = ColumnSummary (*)(const DepthRange* above, const DepthRange* below,
                                            size_t count, DepthRange* columns);

// Where a plan's column lanes go, in its lane form: the lower ends to `lo`
// (unless null, where they stay), the upper ends to `hi`, in the shifted
// form of `band` where `shifted`. Neither shares a byte with the columns.
struct ColumnLanes {
    uint8_t* lo;
    uint8_t* hi;
    bool shifted;
    Bounds band;
};
using ColumnLanesKernel = void (*)(const DepthRange* columns, size_t count,
                                   const ColumnLanes& to);
using ColumnLanesKernels = std::array<ColumnLanesKernel, kLaneFormCount>;

// The ranges of the lines `from`..`end` - 1 of an axis above a lower bound
// (sign 1) or below an upper one (-1), where the bound lies on the side of
// 0 that the coordinate grows toward (`growing`) or on the other, into
// `out`: above() or below() for each, found side by side (see LineFactors).
using SettleKernel = void (*)(const LineFactors& lines, float bound, DepthRange* out,
                              size_t from, size_t end);
using SettleKernels = std::array<SettleKernel, 4>;
constexpr size_t settleKernelOf(int sign, bool growing)
{
    return (sign > 0 ? 2 : 0) | (growing ? 1 : 0);
}

// An instruction set's kernels: the passes', the numbers', the steady
// sweeps' and the box's tables'.
struct KernelSet {
    const KernelTables& passes;
    const StatsKernelTables& stats;
    const SteadyKernelTable& steady;
    ColumnTableKernel columnTable;
    const ColumnLanesKernels& columnLanes;
    const SettleKernels& settle;
};

// Each instruction set's, where the build has them (see targets.h).
namespace baseline { const KernelSet& kernelSet(); }
namespace avx2 { const KernelSet& kernelSet(); }
namespace sse2 { const KernelSet& kernelSet(); }
namespace sse41 { const KernelSet& kernelSet(); }
namespace avx { const KernelSet& kernelSet(); }
namespace neon { const KernelSet& kernelSet(); }

}  // namespace depthmask

#endif
