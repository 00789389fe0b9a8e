// A pass over a whole image, and the kernels that make it: one for each
// lane form and combination of switches.
#ifndef KELVANE_CORE_PASS_H
#define KELVANE_CORE_PASS_H

#include <cstddef>
#include <cstdint>

#include "depths.h"
#include "kernel_kind.h"
#include "lane_forms.h"
#include "switches.h"

namespace depthmask {

class TrimTables;
struct RowPlan;

struct Pass {
    uint8_t* pixels;
    size_t width, height;
    DepthRange band;  // the truncated limits
    const TrimTables* trim;
    const RowPlan* rows;  // with the box on
    // The rows it takes, firstRow .. endRow - 1, of the image that `pixels`
    // holds: all of them, unless its caller takes the image in blocks.
    size_t firstRow = 0, endRow = SIZE_MAX;

    size_t rowsEnd() const { return endRow < height ? endRow : height; }
    Pass block(size_t first, size_t end) const
    {
        Pass p = *this;
        p.firstRow = first;
        p.endRow = end;
        return p;
    }
};

struct PassKernels : KernelKind<void(const Pass&), kLaneFormCount, kSwitchCombinations> {};

}  // namespace depthmask

#endif
